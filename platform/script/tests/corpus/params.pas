// Value, var and const parameters; functions returning strings; recursion.
var
  x, y: Integer;
  s: string;
  r: Double;

procedure Swap(var a, b: Integer);
var
  t: Integer;
begin
  t := a;
  a := b;
  b := t;
end;

procedure AddOne(v: Integer);
begin
  v := v + 1;
  Print('inside ' + IntToStr(v));
end;

procedure Append(var target: string; const part: string);
begin
  target := target + part;
end;

function Repeated(const part: string; n: Integer): string;
var
  k: Integer;
begin
  Result := '';
  for k := 1 to n do Result := Result + part;
end;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

procedure Accumulate(var total: Double; const values: array of Double);
var
  k: Integer;
begin
  for k := 0 to High(values) do total := total + values[k];
end;

procedure Count(var n: Integer);
begin
  Inc(n);
  Inc(n, 10);
  Dec(n, 2);
end;

begin
  x := 1; y := 2;
  Swap(x, y);
  Print(IntToStr(x) + ' ' + IntToStr(y));
  AddOne(x);
  Print('outside ' + IntToStr(x));
  s := 'a';
  Append(s, 'b');
  Append(s, Repeated('c', 3));
  Print(s);
  Print(IntToStr(Fact(15)));
  r := 1;
  Accumulate(r, [0.5, 0.25]);
  Print(FloatToStr(r));
  Count(x);
  Print(IntToStr(x));
end.
