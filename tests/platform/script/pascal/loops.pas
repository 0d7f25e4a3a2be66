program Loops;
uses SysUtils;
var
  i, j, n, total: Integer;
  s: string;
begin
  {fpc-init}
  total := 0;
  for i := 1 to 10 do total := total + i;
  WriteLn(IntToStr(total));
  s := '';
  for i := 5 downto 1 do s := s + IntToStr(i);
  WriteLn(s);
  s := '';
  for i := 3 to 1 do s := s + 'never';
  WriteLn('[' + s + ']');
  n := 0;
  while n < 100 do n := n * 2 + 1;
  WriteLn(IntToStr(n));
  n := 0;
  repeat
    n := n + 3;
  until n > 10;
  WriteLn(IntToStr(n));
  s := '';
  for i := 1 to 10 do
  begin
    if i mod 2 = 0 then Continue;
    if i > 7 then Break;
    s := s + IntToStr(i);
  end;
  WriteLn(s);
  s := '';
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      if j = i then Continue;
      s := s + IntToStr(i * 10 + j) + ' ';
    end;
  WriteLn(s);
  n := 0;
  i := 0;
  while True do
  begin
    i := i + 1;
    if i > 50 then Break;
    if i mod 7 <> 0 then Continue;
    n := n + i;
  end;
  WriteLn(IntToStr(n));
  n := 0;
  repeat
    n := n + 1;
    if n = 4 then Break;
  until False;
  WriteLn(IntToStr(n));
end.
