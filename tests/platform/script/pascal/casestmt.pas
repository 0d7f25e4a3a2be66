program CaseStmt;
uses SysUtils;

function Kind(n: Integer): string;
begin
  case n of
    0: Result := 'cero';
    1, 3, 5: Result := 'impar pequeño';
    2, 4: Result := 'par pequeño';
    6..9: Result := 'dígito';
    -5..-1: Result := 'negativo';
  else
    Result := 'otro';
  end;
end;

function Letter(c: Char): string;
begin
  case c of
    'a'..'z': Result := 'min';
    'A'..'Z': Result := 'may';
    '0'..'9': Result := 'num';
  else
    Result := '?';
  end;
end;

var
  i: Integer;
begin
  {fpc-init}
  for i := -6 to 11 do WriteLn(IntToStr(i) + ' ' + Kind(i));
  WriteLn(Letter('q') + Letter('Q') + Letter('5') + Letter('-'));
  case 3 of
    1: WriteLn('no');
  end;
  WriteLn('fin');
end.
