// String routines, indexing, concatenation and comparison.
var
  s, t: string;
  c: Char;
  i, n: Integer;
begin
  s := 'Hello';
  t := s + ', ' + 'World' + '!';
  Print(t + ' ' + IntToStr(Length(t)));
  Print(Copy(t, 1, 5) + '|' + Copy(t, 8, 100) + '|' + Copy(t, 0, 2) + '|' + Copy(t, 50, 2) + '|');
  Print(IntToStr(Pos('World', t)) + ' ' + IntToStr(Pos('x', t)) + ' ' + IntToStr(Pos('l', t)));
  Print(UpperCase(t) + ' ' + LowerCase(t));
  Print('[' + Trim('  padded  ') + ']');
  s := 'abcdef';
  Delete(s, 2, 3);
  Print(s);
  Insert('XYZ', s, 2);
  Print(s);
  Insert('<', s, 1);
  Insert('>', s, 100);
  Print(s);
  Delete(s, 100, 2);
  Delete(s, 1, 100);
  Print('[' + s + ']');
  s := 'index';
  c := s[2];
  s[1] := 'I';
  Print(s + ' ' + c);
  n := 0;
  for i := 1 to Length(s) do
    if s[i] = 'e' then n := n + 1;
  Print(IntToStr(n));
  t := '';
  for i := 1 to 5 do t := t + Chr(Ord('a') + i - 1);
  Print(t);
  SetLength(t, 3);
  Print(t + ' ' + IntToStr(Length(t)));
  if 'abc' < 'abd' then Print('lt');
  if 'abc' = 'abc' then Print('eq');
  if 'b' > 'abc' then Print('gt');
  if s <> t then Print('ne');
  c := 'x';
  t := c + c;
  Print(t + 'it''s' + #33);
  Print(IntToStr(Length('')) + ' ' + IntToStr(Ord(#9)));
  s := 'a';
  for i := 1 to 3 do s := s + s;
  Print(s);
end.
