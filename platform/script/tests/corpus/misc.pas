// Less common forms: Exit with a value, function-name results, CreateFmt,
// re-raising the handled object, typed record constants, forward routines.
type
  TRange = record
    Lo, Hi: Integer;
    Name: string;
  end;
const
  Default: TRange = (Lo: 2; Hi: 9; Name: 'def');
  Letters = 'abc';
  Big = High(Int64) div 2;
var
  r: TRange;
  s: string;
  k: Integer;
  c: Char;
  b: Boolean;

function YN(v: Boolean): string;
begin
  if v then YN := 'T' else YN := 'F';
end;

function IsEven(n: Integer): Boolean; forward;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Exit(False);
  Result := IsEven(n - 1);
end;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Exit(True);
  IsEven := IsOdd(n - 1);
end;

function Describe(const x: TRange): string;
  function Width: Integer;
  begin
    Width := x.Hi - x.Lo + 1;
  end;
begin
  Describe := x.Name + '[' + IntToStr(x.Lo) + '..' + IntToStr(x.Hi) + ']=' + IntToStr(Width);
end;

function Initial(const w: string): Char;
begin
  Result := UpperCase(w)[1];
end;

procedure Validate(v: Integer);
begin
  if (v < Default.Lo) or (v > Default.Hi) then
    raise ERangeError.CreateFmt('value %d outside %d..%d', [v, Default.Lo, Default.Hi]);
end;

begin
  Print(YN(IsEven(10)) + YN(IsOdd(7)) + YN(IsEven(3)));
  r := Default;
  r.Name := 'copy';
  Print(Describe(Default) + ' ' + Describe(r));
  try
    Validate(5);
    Validate(12);
  except
    on E: ERangeError do Print(E.ClassName + ': ' + E.Message);
  end;
  try
    try
      Validate(1);
    except
      on E: Exception do
      begin
        Print('first ' + E.Message);
        raise;
      end;
    end;
  except
    on E: Exception do Print('second ' + E.Message);
  end;
  s := Copy(Letters, 2, 10) + Letters[1];
  Print(s + ' ' + IntToStr(Length(Letters)) + ' ' + IntToStr(High(s)));
  c := 'm';
  case c of
    'a'..'f': Print('early');
    'g', 'h', 'm': Print('listed');
  else
    Print('late');
  end;
  b := c > 'a';
  if Initial('mid') = 'M' then Print(Format('%s%s|', [Initial('x'), 'y']) + Initial('q') + 'rs');
  if 'Mx' > Initial('mid') then Print('longer is greater');
  if b and (Succ(c) = 'n') then Print('succ ok');
  Print(IntToStr(Big) + ' ' + IntToStr(Low(ShortInt)) + ' ' + IntToStr(High(SmallInt)) + ' ' + IntToStr(High(Cardinal)));
  k := 0;
  while True do
  begin
    Inc(k, 3);
    if k > 10 then Break;
  end;
  Print(IntToStr(k) + ' ' + IntToStr(Integer(300) * 2) + ' ' + IntToStr(Byte(300)) + ' ' + Chr(Ord('a') + 2));
end.
