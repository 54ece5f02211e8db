// Tables: dynamic arrays of arrays and of records, typed constant tables,
// character loops and ordinal conversions.
type
  TSample = record
    Pos: Integer;
    Value: Double;
    Tag: string;
  end;
const
  Weights: array[1..4] of Integer = (1, 2, 3, 4);
  Names: array[0..2] of string = ('low', 'mid', 'high');
var
  grid: array of array of Double;
  samples: array of TSample;
  r, c, total: Integer;
  ch: Char;
  s: string;
  best: TSample;

function Band(v: Double): string;
begin
  if v < 1 then Exit(Names[0]);
  if v < 2 then Exit(Names[1]);
  Result := Names[2];
end;

begin
  SetLength(grid, 3);
  for r := 0 to 2 do
  begin
    SetLength(grid[r], r + 2);
    for c := 0 to High(grid[r]) do grid[r][c] := r + c / 4;
  end;
  s := '';
  for r := 0 to High(grid) do
    s := s + IntToStr(Length(grid[r])) + ':' + FloatToStr(grid[r][High(grid[r])]) + ' ';
  Print(s);
  SetLength(samples, 5);
  for r := 0 to 4 do
  begin
    samples[r].Pos := r * 10;
    samples[r].Value := Sqr(r - 2) * 0.75;
    samples[r].Tag := Band(samples[r].Value);
  end;
  best := samples[0];
  for r := 1 to High(samples) do
    if samples[r].Value < best.Value then best := samples[r];
  Print(IntToStr(best.Pos) + ' ' + FloatToStr(best.Value) + ' ' + best.Tag + ' ' + samples[4].Tag);
  total := 0;
  for r := Low(Weights) to High(Weights) do total := total + Weights[r] * r;
  Print(IntToStr(total));
  s := '';
  for ch := 'a' to 'e' do s := s + UpperCase(ch);
  for ch := 'z' downto 'x' do s := s + ch;
  Print(s + ' ' + IntToStr(Ord(s[2]) - Ord('A')));
  c := 0;
  for r := 1 to 100 do
    case r mod 10 of
      0: c := c + 100;
      1..4: c := c + 1;
    else
      c := c - 1;
    end;
  Print(IntToStr(c));
  Print(Format('%d %s %.2f', [Length(samples), samples[1].Tag, samples[1].Value]));
end.
