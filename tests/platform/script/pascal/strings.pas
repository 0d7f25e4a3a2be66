program Strings;
uses SysUtils, StrUtils;
var
  s, t: string;
  i, n: Integer;
begin
  {fpc-init}
  s := 'Hola, ' + 'mundo';
  WriteLn(s + ' ' + IntToStr(Length(s)));
  WriteLn(Copy(s, 1, 4) + '|' + Copy(s, 7, 100) + '|' + Copy(s, 0, 2) + '|' + Copy(s, 50, 2) + '|');
  WriteLn(IntToStr(Pos('mundo', s)) + ' ' + IntToStr(Pos('x', s)) + ' ' + IntToStr(Pos('o', s)));
  WriteLn(UpperCase(s) + ' ' + LowerCase('ABC def'));
  WriteLn('[' + Trim('  a b  ') + '][' + TrimLeft('  x ') + '][' + TrimRight('  y  ') + ']');
  WriteLn('It''s ' + #65#66 + #$43 + '''');
  t := 'l1'#13#10'l2';
  WriteLn(IntToStr(Length(t)));
  WriteLn(s[1] + s[Length(s)]);
  s[1] := 'h';
  WriteLn(s);
  n := 0;
  for i := 1 to Length(s) do
    if s[i] = 'o' then n := n + 1;
  WriteLn(IntToStr(n));
  WriteLn(StringReplace('a-b-c', '-', '+', []));
  WriteLn(StringReplace('a-b-c', '-', '+', [rfReplaceAll]));
  WriteLn(StringReplace('aXbxc', 'x', '_', [rfReplaceAll, rfIgnoreCase]));
  WriteLn(QuotedStr('O''Brien'));
  WriteLn(IntToHex(255, 4) + ' ' + IntToHex(3054, 1));
  WriteLn(StringOfChar('*', 5));
  t := 'abcdef';
  Delete(t, 2, 3);
  WriteLn(t);
  Insert('XY', t, 2);
  WriteLn(t);
  if SameText('ABC', 'abc') then WriteLn('same');
  WriteLn(IntToStr(CompareText('abc', 'ABD')) + ' ' + IntToStr(CompareStr('b', 'a')));
  if 'abc' < 'abd' then WriteLn('less');
  if 'B' > 'A' then WriteLn('greater');
  if 'abc' = 'abc' then WriteLn('equal');
  WriteLn(IntToStr(StrToInt('123') + StrToIntDef('x', 7) + StrToIntDef('8', 0)));
  WriteLn(FloatToStr(StrToFloat('2,5') * 2));
  WriteLn(UpCase('q') + Chr(Ord('a') + 1));
  WriteLn(IntToStr(PosEx('a', 'banana', 3)) + ' ' + IntToStr(PosEx('a', 'banana')) + ' ' + IntToStr(PosEx('x', 'banana', 2)));
  WriteLn(LeftStr('abcdef', 2) + '|' + RightStr('abcdef', 3) + '|' + LeftStr('ab', 5) + '|');
  s := '';
  for i := 1 to 3 do s := s + IntToStr(i) + ',';
  WriteLn(s);
end.
