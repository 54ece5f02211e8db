// try/except/finally, raise, and run-time errors caught as exceptions.
var
  a, b: Integer;
  d: Double;
  log: string;

procedure Check(v: Integer);
begin
  if v < 0 then raise Exception.Create('negative: ' + IntToStr(v));
  log := log + 'ok' + IntToStr(v) + ' ';
end;

function SafeDiv(x, y: Integer): Integer;
begin
  try
    Result := x div y;
  except
    on E: EDivByZero do
    begin
      Print('caught ' + E.ClassName + ': ' + E.Message);
      Result := 0;
    end;
  end;
end;

begin
  log := '';
  try
    Check(1);
    Check(-2);
    Check(3);
  except
    on E: Exception do Print('error ' + E.Message);
  end;
  Print(log);
  Print(IntToStr(SafeDiv(7, 2)) + ' ' + IntToStr(SafeDiv(7, 0)));
  b := 0;
  try
    try
      a := 10 div b;
      Print('not here');
    finally
      Print('finally runs');
    end;
  except
    on E: EConvertError do Print('wrong handler');
    on E: Exception do Print('outer ' + E.ClassName);
  end;
  try
    a := StrToInt('12x');
  except
    on E: EConvertError do Print(E.Message);
  end;
  try
    d := StrToFloat('abc');
  except
    on E: Exception do Print(E.ClassName + ' ' + E.Message);
  end;
  d := 0;
  try
    d := 1 / d;
  except
    on E: EZeroDivide do Print(E.Message);
  end;
  try
    try
      raise EConvertError.Create('inner');
    except
      Print('re-raising');
      raise;
    end;
  except
    on E: Exception do Print('got ' + E.Message + ' ' + E.ClassName);
  end;
  a := 0;
  try
    a := 1;
  finally
    a := a + 1;
  end;
  Print(IntToStr(a));
end.
