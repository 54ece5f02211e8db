// Records, nested records, arrays of records and record copies.
type
  TPoint = record
    X, Y: Double;
  end;
  TSegment = record
    A, B: TPoint;
    Name: string;
  end;
var
  p, q: TPoint;
  seg, copy1: TSegment;
  list: array[0..2] of TSegment;
  k: Integer;

function Len(const s: TSegment): Double;
begin
  Result := Sqrt(Sqr(s.B.X - s.A.X) + Sqr(s.B.Y - s.A.Y));
end;

procedure Move(var s: TSegment; dx: Double);
begin
  s.A.X := s.A.X + dx;
  s.B.X := s.B.X + dx;
  s.Name := s.Name + '+';
end;

begin
  p.X := 1; p.Y := 2;
  q := p;
  q.X := 4; q.Y := 6;
  seg.A := p;
  seg.B := q;
  seg.Name := 'seg';
  Print(FloatToStr(Len(seg)) + ' ' + FloatToStr(p.X));
  copy1 := seg;
  Move(seg, 10);
  Print(seg.Name + ' ' + FloatToStr(seg.A.X) + ' ' + copy1.Name + ' ' + FloatToStr(copy1.A.X));
  for k := 0 to 2 do
  begin
    list[k] := seg;
    list[k].Name := 'n' + IntToStr(k);
    list[k].B.Y := k;
  end;
  Print(list[0].Name + list[1].Name + list[2].Name + ' ' + FloatToStr(list[2].B.Y) + ' ' + FloatToStr(list[1].A.X));
end.
