program Exceptions;
uses SysUtils;

var
  log: string;

procedure Step(const s: string);
begin
  log := log + s + ';';
end;

function SafeDiv(a, b: Integer): Integer;
begin
  try
    Result := a div b;
  except
    on E: EDivByZero do
    begin
      Step('div0:' + E.Message);
      Result := -1;
    end;
  end;
end;

procedure Fails(n: Integer);
begin
  try
    Step('enter' + IntToStr(n));
    if n > 0 then
      raise Exception.Create('fallo ' + IntToStr(n));
    Step('no raise');
  finally
    Step('finally' + IntToStr(n));
  end;
end;

function Nested: string;
begin
  Result := 'start';
  try
    try
      raise EConvertError.Create('interno');
    finally
      Result := Result + '+f1';
    end;
  except
    on E: EConvertError do Result := Result + '+conv:' + E.Message;
    on E: Exception do Result := Result + '+other';
  end;
end;

procedure Reraise;
begin
  try
    raise Exception.Create('primera');
  except
    Step('handled once');
    raise;
  end;
end;

function ExitInFinally: Integer;
begin
  Result := 1;
  try
    Result := 2;
    Exit;
  finally
    Step('exit finally');
  end;
  Result := 3;
end;

var
  i: Integer;
begin
  {fpc-init}
  log := '';
  WriteLn(IntToStr(SafeDiv(10, 2)) + ' ' + IntToStr(SafeDiv(1, 0)));
  try
    Fails(0);
    Fails(2);
    Step('not reached');
  except
    on E: Exception do Step('caught:' + E.Message);
  end;
  WriteLn(log);
  log := '';
  WriteLn(Nested);
  try
    Reraise;
  except
    on E: Exception do Step('outer:' + E.Message);
  end;
  WriteLn(log);
  log := '';
  WriteLn(IntToStr(ExitInFinally) + ' ' + log);
  log := '';
  for i := 1 to 5 do
  begin
    try
      if i = 2 then Continue;
      if i = 4 then Break;
      Step(IntToStr(i));
    finally
      Step('f' + IntToStr(i));
    end;
  end;
  WriteLn(log);
  try
    StrToInt('12x');
  except
    on E: EConvertError do WriteLn('convert error');
  end;
  try
    raise Exception.Create('sin clase');
  except
    WriteLn('bare except');
  end;
end.
