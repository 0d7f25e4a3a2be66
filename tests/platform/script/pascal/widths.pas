program Widths;
uses SysUtils, Classes;
const
  Top = High(Integer);
var
  i, k: Integer;
  n: Longint;
  c: Cardinal;
  lw: LongWord;
  w: Word;
  si: SmallInt;
  sh: ShortInt;
  by: Byte;
  b: Int64;
  sl: TStringList;
  ch: Char;

function Twice(x: Integer): Integer;
begin
  Result := x * 2;
end;

begin
  {fpc-init}
  // Inc, Dec, Succ and Pred at the limits of Integer wrap
  i := 2147483647; Inc(i); WriteLn(IntToStr(i));
  i := -2147483647 - 1; Dec(i); WriteLn(IntToStr(i));
  i := 2147483647; WriteLn(IntToStr(Succ(i)));
  i := -2147483647 - 1; WriteLn(IntToStr(Pred(i)));
  i := 2147483647; Inc(i, 2); WriteLn(IntToStr(i));
  n := 5; Dec(n, 10); WriteLn(IntToStr(n));
  b := 9223372036854775807; Inc(b); WriteLn(IntToStr(b));
  // every integer type wraps at its own width
  c := 4294967295; c := c + 1; WriteLn(IntToStr(c));
  c := 0; c := c - 1; WriteLn(IntToStr(c));
  c := 0; Dec(c); WriteLn(IntToStr(c));
  lw := 4294967295; Inc(lw); WriteLn(IntToStr(lw));
  c := 4294967295; c := c * 2; WriteLn(IntToStr(c));
  c := 4294967295; WriteLn(IntToStr(c + 1));
  c := 3000000000; i := c; WriteLn(IntToStr(i));
  w := 0; w := w - 1; WriteLn(IntToStr(w));
  w := 65535; Inc(w); WriteLn(IntToStr(w));
  si := 32767; Inc(si); WriteLn(IntToStr(si));
  sh := -128; Dec(sh); WriteLn(IntToStr(sh));
  by := 250; Inc(by, 10); WriteLn(IntToStr(by));
  by := 255; by := by + 1; WriteLn(IntToStr(by));
  by := 200; WriteLn(IntToStr(by + by));
  si := 32767; WriteLn(IntToStr(Succ(si)));
  by := 0; WriteLn(IntToStr(Pred(by)));
  // Inc and Dec step a Char
  ch := 'a'; Inc(ch); WriteLn(ch);
  ch := 'a'; Inc(ch, 3); WriteLn(ch);
  ch := 'z'; Dec(ch); WriteLn(ch);
  ch := 'z'; Dec(ch, 25); Inc(ch, -1); WriteLn(IntToStr(Ord(ch)));
  ch := 'A'; Inc(ch, 32); Dec(ch, 0); WriteLn(ch + IntToStr(Ord(ch)));
  ch := '0'; for k := 1 to 9 do Inc(ch); WriteLn(ch);
  // shifts at the width of the left operand
  i := -5; WriteLn(IntToStr(i shr 28));
  WriteLn(IntToStr(-5 shr 28));
  i := 1; WriteLn(IntToStr(i shl 32));
  i := 1; WriteLn(IntToStr(i shl 31));
  i := 1; WriteLn(IntToStr(i shl 33));
  i := -1; WriteLn(IntToStr(i shr 1));
  c := 4294967295; WriteLn(IntToStr(c shr 1) + ' ' + IntToStr(c shl 1));
  c := 5; WriteLn(IntToStr(c shl 30));
  by := 200; WriteLn(IntToStr(by shl 1) + ' ' + IntToStr(by shr 1));
  by := 1; WriteLn(IntToStr(by shl 40));
  si := -5; WriteLn(IntToStr(si shr 28));
  sh := -5; WriteLn(IntToStr(sh shr 2));
  b := 1; WriteLn(IntToStr(b shl 40));
  b := 1; WriteLn(IntToStr(b shl 64));
  WriteLn(IntToStr(1 shl 32));
  i := 3; WriteLn(IntToStr((i + 0) shl 32));
  WriteLn(IntToStr(Twice(3) shl 31));
  // the bounds of the types
  WriteLn(IntToStr(High(Integer)) + ' ' + IntToStr(Low(Integer)) + ' ' + IntToStr(Top));
  WriteLn(IntToStr(High(Cardinal)) + ' ' + IntToStr(Low(Cardinal)) + ' ' + IntToStr(High(Int64)) + ' ' + IntToStr(Low(Int64)));
  WriteLn(IntToStr(High(Byte)) + ' ' + IntToStr(High(Word)) + ' ' + IntToStr(Low(SmallInt)) + ' ' + IntToStr(Low(ShortInt)));
  k := 0;
  for i := High(Integer) - 2 to High(Integer) - 1 do Inc(k);
  WriteLn(IntToStr(k));
  // TStringList.Sort: without regard to case
  sl := TStringList.Create;
  sl.Add('pera'); sl.Add('Manzana'); sl.Add('uva'); sl.Add('_x'); sl.Add('Zanahoria'); sl.Add('banana'); sl.Add('b2');
  sl.Add('10'); sl.Add('9');
  sl.Sort;
  WriteLn(sl.CommaText);
  sl.Free;
end.
