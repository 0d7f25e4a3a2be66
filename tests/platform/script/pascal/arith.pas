program Arith;
uses SysUtils;
var
  a, b, i: Integer;
  x, y: Double;
  big: Int64;
begin
  {fpc-init}
  a := 17; b := 5;
  WriteLn(IntToStr(a div b) + ' ' + IntToStr(a mod b));
  WriteLn(IntToStr(-a div b) + ' ' + IntToStr(-a mod b));
  WriteLn(IntToStr(a div -b) + ' ' + IntToStr(a mod -b));
  WriteLn(IntToStr(2 + 3 * 4 - 10 div 3));
  WriteLn(IntToStr((2 + 3) * (4 - 1)));
  WriteLn(IntToStr(-2 * -3) + ' ' + IntToStr(- 7 mod 3));
  WriteLn(IntToStr(1 shl 10) + ' ' + IntToStr(1024 shr 3));
  WriteLn(IntToStr(12 and 10) + ' ' + IntToStr(12 or 3) + ' ' + IntToStr(12 xor 10));
  WriteLn(IntToStr(not 5));
  WriteLn(IntToStr($FF) + ' ' + IntToStr($10 + 1));
  big := 1;
  for i := 1 to 40 do big := big * 2;
  WriteLn(IntToStr(big));
  x := 7 / 2;
  WriteLn(FloatToStr(x));
  x := 10 / 4 + 0.25;
  WriteLn(FloatToStr(x));
  y := 1.5e3;
  WriteLn(FloatToStr(y) + ' ' + FloatToStr(2.5E-2));
  WriteLn(FloatToStr(a / b));
  WriteLn(FloatToStr(a * 1.5));
  WriteLn(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(2.6)));
  WriteLn(IntToStr(Trunc(2.9)) + ' ' + IntToStr(Trunc(-2.9)));
  WriteLn(FloatToStr(Int(3.75)) + ' ' + FloatToStr(Frac(3.75)));
  WriteLn(IntToStr(Abs(-12)) + ' ' + FloatToStr(Abs(-1.25)));
  WriteLn(FloatToStr(Sqrt(16)));
  if (a > b) and (b > 0) then WriteLn('and ok');
  if (a < b) or not (b = 5) then WriteLn('wrong') else WriteLn('or ok');
  if (a > b) xor (b > 0) then WriteLn('wrong') else WriteLn('xor ok');
  WriteLn(BoolToStr(a = 17, True));
  WriteLn(IntToStr(Ord(True)) + IntToStr(Ord(False)));
  WriteLn(IntToStr(Ord('A')) + ' ' + Chr(66));
  if Odd(a) then WriteLn('odd');
  i := 10;
  Inc(i); Inc(i, 5); Dec(i, 2); Dec(i);
  WriteLn(IntToStr(i));
  WriteLn(IntToStr(Succ(4)) + IntToStr(Pred(4)));
end.
