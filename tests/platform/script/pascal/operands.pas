program Operands;
{ Arithmetic and comparisons with their operands in every kind of place (local, global, constant,
  literal, var parameter, function result), mixed Integer and Double, 32-bit wrap on assignment,
  conditions combined with and/or/not. }
uses SysUtils;
const
  CI = 7;
  CF = 2.5;
var
  gi: Integer;
  gf: Double;
  g64: Int64;
  gb: Boolean;
  calls: Integer;

function Twice(x: Double): Double;
begin
  Result := x * 2;
end;

function Yes: Boolean;
begin
  calls := calls + 1;
  Result := True;
end;

procedure ViaVar(var vi: Integer; var vf: Double);
var
  li: Integer;
  lf: Double;
begin
  li := vi * 3 - CI;
  lf := vf / 4 + li;
  vi := li + vi;
  vf := lf * vf - CF;
  WriteLn(IntToStr(li) + ' ' + FloatToStr(lf) + ' ' + IntToStr(vi) + ' ' + FloatToStr(vf));
  if (vi > li) and (vf <> lf) then WriteLn('var and');
  if not (vi < 0) then WriteLn('var not');
end;

procedure Locals;
var
  i, n, w: Integer;
  a, b, c: Double;
  big: Int64;
begin
  n := 10;
  a := 1.5;
  b := 4;
  c := 0;
  for i := 0 to n - 1 do
  begin
    c := c + a * i - b / 2;
    if i = 3 then Continue;
    if (i >= 5) and (c > 0) then c := c - 1
    else if (i < 2) or (c < -100) then c := c + 0.25;
  end;
  WriteLn(FloatToStr(c));
  WriteLn(FloatToStr(n / 4) + ' ' + FloatToStr(n * a) + ' ' + FloatToStr(a * n) + ' ' + IntToStr(n - CI));
  WriteLn(FloatToStr(CF * n) + ' ' + FloatToStr(gf + a) + ' ' + FloatToStr(Twice(a) - gf) + ' ' + FloatToStr(1 - b / 100));
  w := 2147483647;
  w := w + 1;
  WriteLn(IntToStr(w));
  w := -2147483647 - 1;
  w := w - n;
  WriteLn(IntToStr(w));
  big := 2147483647;
  big := big + 1;
  WriteLn(IntToStr(big));
  big := 2147483647 * 4;
  WriteLn(IntToStr(big));
  w := 65536 * 65536 + 5;
  WriteLn(IntToStr(w));
  if n = 10 then WriteLn('eq int');
  if a = 1.5 then WriteLn('eq float');
  if b = 4 then WriteLn('eq mixed');
  if not (a > b) then WriteLn('not gt');
  if (n <> 10) or (a <= 1.5) then WriteLn('or');
  if (n < 5) and Yes then WriteLn('never');
  WriteLn(IntToStr(calls));
  if (n > 5) or Yes then WriteLn('short');
  WriteLn(IntToStr(calls));
  WriteLn(BoolToStr(a < b, True) + ' ' + BoolToStr(n >= CI, True) + ' ' + BoolToStr(CI > n, True));
end;

begin
  {fpc-init}
  gi := 5;
  gf := 0.75;
  g64 := 3;
  calls := 0;
  Locals;
  ViaVar(gi, gf);
  gi := 1;
  gf := gi * 0.5 + g64;
  WriteLn(FloatToStr(gf));
  g64 := g64 * 1000000000 * 1000000000;
  WriteLn(IntToStr(g64));
  gb := gf > g64;
  WriteLn(BoolToStr(gb, True));
  gi := 0;
  while gi < CI do gi := gi + 2;
  WriteLn(IntToStr(gi));
  repeat
    gi := gi - 3;
  until not (gi > 0);
  WriteLn(IntToStr(gi));
end.
