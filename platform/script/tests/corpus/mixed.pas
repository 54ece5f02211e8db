// A typical post program shape: statistics over a small table of values.
const
  Count = 8;
  Limits: array[0..1] of Double = (9.5, 10.5);
type
  TStat = record
    Min, Max, Mean, Dev: Double;
    Bad: Integer;
  end;
var
  data: array[0..Count - 1] of Double;
  st: TStat;
  i: Integer;
  sum, sq: Double;
  verdict: string;
  ok: Boolean;
  flag: LongBool;

function Within(v, lo, hi: Double): Boolean;
begin
  Result := (v >= lo) and (v <= hi);
end;

begin
  for i := 0 to Count - 1 do data[i] := 10 + Sin(i) * 0.8;
  st.Min := data[0]; st.Max := data[0]; sum := 0; st.Bad := 0;
  for i := 0 to Count - 1 do
  begin
    if data[i] < st.Min then st.Min := data[i];
    if data[i] > st.Max then st.Max := data[i];
    sum := sum + data[i];
    if not Within(data[i], Limits[0], Limits[1]) then Inc(st.Bad);
  end;
  st.Mean := sum / Count;
  sq := 0;
  for i := 0 to Count - 1 do sq := sq + Sqr(data[i] - st.Mean);
  st.Dev := Sqrt(sq / (Count - 1));
  ok := st.Bad = 0;
  flag := st.Bad > 2;
  if ok then verdict := 'OK' else verdict := 'NOK';
  Print(Format('min=%.4f max=%.4f mean=%.4f dev=%.4f bad=%d %s', [st.Min, st.Max, st.Mean, st.Dev, st.Bad, verdict]));
  Print(FormatFloat('0.0000', st.Max - st.Min));
  if flag then Print('many bad') else Print('few bad');
end.
