// Loops, break and continue, case with ranges, nested routines and Exit.
var
  i, j, total: Integer;
  s: string;

function Classify(n: Integer): string;
begin
  case n of
    0: Result := 'zero';
    1, 2, 3: Result := 'small';
    4..9: Result := 'digit';
    10, 20..29: Result := 'special';
  else
    Result := 'other';
  end;
end;

function FirstDivisor(n: Integer): Integer;
var
  k: Integer;
begin
  Result := n;
  for k := 2 to n - 1 do
    if n mod k = 0 then
    begin
      Result := k;
      Exit;
    end;
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
    Fib := n
  else
    Fib := Fib(n - 1) + Fib(n - 2);
end;

procedure Outer;
var
  count: Integer;

  procedure Bump(k: Integer);
  begin
    count := count + k;
  end;

begin
  count := 0;
  Bump(3);
  Bump(4);
  Print('count ' + IntToStr(count));
end;

begin
  total := 0;
  for i := 1 to 10 do
  begin
    if i = 3 then Continue;
    if i = 8 then Break;
    total := total + i;
  end;
  Print(IntToStr(total));
  s := '';
  for i := 5 downto 1 do s := s + IntToStr(i);
  Print(s);
  i := 0;
  while i < 100 do
  begin
    i := i + 7;
    if i > 50 then Break;
  end;
  Print(IntToStr(i));
  j := 0;
  repeat
    j := j + 1;
    if j mod 2 = 0 then Continue;
  until j >= 9;
  Print(IntToStr(j));
  s := '';
  for i := 0 to 12 do s := s + Classify(i * 3) + ' ';
  Print(s);
  Print(IntToStr(FirstDivisor(91)) + ' ' + IntToStr(FirstDivisor(13)));
  Print(IntToStr(Fib(20)));
  Outer;
  total := 0;
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      if j = 2 then Break;
      total := total + i * 10 + j;
    end;
  Print(IntToStr(total));
  for i := 3 to 1 do Print('never');
  if (i > 0) and (total > 0) or False then Print('bool ok') else Print('bool bad');
  case 'q' of
    'a'..'m': Print('first half');
    'n'..'z': Print('second half');
  end;
end.
