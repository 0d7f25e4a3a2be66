program Ordinals;
uses SysUtils;
var
  i, j: Integer;
  n: Longint;
  b: Int64;
  c: Char;
  s: string;
begin
  {fpc-init}
  WriteLn(IntToHex(-1, 8));
  i := -1;
  WriteLn(IntToHex(i, 8) + ' ' + IntToHex(i, 2));
  WriteLn(IntToHex(255, 2) + ' ' + IntToHex(4096, 2));
  b := 1;
  for i := 1 to 40 do b := b * 2;
  WriteLn(IntToHex(b, 4));
  i := 2147483647;
  i := i + 1;
  WriteLn(IntToStr(i));
  i := 2147483647;
  WriteLn(IntToStr(i + 1));
  j := 100000;
  i := j * j;
  WriteLn(IntToStr(i));
  n := -2147483647 - 1;
  n := n - 1;
  WriteLn(IntToStr(n));
  b := 100000;
  b := b * b;
  WriteLn(IntToStr(b));
  WriteLn(Succ('a') + Pred('z') + Succ('Y'));
  WriteLn(IntToStr(Succ(9)) + IntToStr(Pred(-9)));
  s := '';
  for c := 'a' to 'e' do s := s + c;
  WriteLn(s);
  s := '';
  for c := 'c' downto 'a' do s := s + c;
  WriteLn(s);
  for c := 'b' to 'a' do WriteLn('never');
  c := 'x';
  WriteLn(IntToStr(Ord(c)) + ' ' + Chr(Ord(c) + 1));
end.
