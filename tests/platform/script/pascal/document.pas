program Document;
{ A document recalculation as the document script does it: rounded line amounts, three VAT
  groups in order of appearance, general discount per group, surcharge, withholding, total. }
uses SysUtils;

var
  IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF, TOTAL: Double;
  Descuento, IRPFRate: Double;
  ConRE, ConIRPF, IRPFGlobal: Boolean;

function vxRound(dValue: Double; nDigits: Integer = 2): Double;
var
  f: Double;
  i: Integer;
begin
  f := 1;
  for i := 1 to nDigits do f := f * 10;
  if dValue < 0 then
    Result := -Int(-dValue * f + 0.5) / f
  else
    Result := Int(dValue * f + 0.5) / f;
end;

function RERate(rate: Double): Double;
begin
  Result := 0;
  if not ConRE then Exit;
  if rate = 21 then Result := 5.2
  else if rate = 10 then Result := 1.4
  else if rate = 4 then Result := 0.5;
end;

function CalcularPrecios(nLines, nSeed: Integer): Double;
var
  i, groups: Integer;
  q, p, d, v, a, disc, irpfBase, importe, c1, c2: Double;
  rate1, rate2, rate3, base1, base2, base3: Double;
begin
  c1 := 1.25;
  c2 := 0.99;
  groups := 0;
  base1 := 0; base2 := 0; base3 := 0;
  rate1 := 0; rate2 := 0; rate3 := 0;
  for i := 0 to nLines - 1 do
  begin
    q := ((i + nSeed) mod 7) + 1;
    if (i + nSeed) mod 11 = 0 then q := 0;
    p := vxRound(c1 * ((i * nSeed) mod 13) + c2);
    if i mod 5 = 0 then d := 10 else d := 0;
    case (i + nSeed) mod 4 of
      0: v := 21;
      1: v := 10;
      2: v := 4;
    else
      v := 0;
    end;
    if q = 0 then Continue;
    importe := vxRound(q * (p * (100 - d) / 100)) * (v / 100 + 1);
    if i < 3 then WriteLn(FormatFloat('0.00', importe));
    a := vxRound(q * (p * (100 - d) / 100));
    if groups = 0 then
    begin
      groups := 1; rate1 := v; base1 := a;
    end
    else if rate1 = v then base1 := base1 + a
    else if (groups >= 2) and (rate2 = v) then base2 := base2 + a
    else if (groups >= 3) and (rate3 = v) then base3 := base3 + a
    else if groups = 1 then
    begin
      groups := 2; rate2 := v; base2 := a;
    end
    else
    begin
      groups := 3; rate3 := v; base3 := base3 + a;
    end;
  end;
  disc := vxRound(Descuento / 100 * base1); base1 := vxRound(base1 - disc);
  disc := vxRound(Descuento / 100 * base2); base2 := vxRound(base2 - disc);
  disc := vxRound(Descuento / 100 * base3); base3 := vxRound(base3 - disc);
  IVA1 := vxRound(base1 * rate1 / 100);
  IVA2 := vxRound(base2 * rate2 / 100);
  IVA3 := vxRound(base3 * rate3 / 100);
  RE1 := vxRound(base1 * RERate(rate1) / 100);
  RE2 := vxRound(base2 * RERate(rate2) / 100);
  RE3 := vxRound(base3 * RERate(rate3) / 100);
  IRPF := 0;
  if ConIRPF then
  begin
    irpfBase := base1 + base2 + base3;
    if IRPFGlobal then irpfBase := irpfBase + IVA1 + IVA2 + IVA3;
    IRPF := vxRound(IRPFRate / 100 * irpfBase);
  end;
  TOTAL := base1 + base2 + base3 + IVA1 + IVA2 + IVA3 + RE1 + RE2 + RE3 - IRPF;
  WriteLn(Format('%d grupos: %.0f/%.2f %.0f/%.2f %.0f/%.2f', [groups, rate1, base1, rate2, base2, rate3, base3]));
  WriteLn(Format('IVA %.2f %.2f %.2f RE %.2f %.2f %.2f IRPF %.2f', [IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF]));
  Result := TOTAL;
end;

var
  n: Integer;
begin
  {fpc-init}
  Descuento := 5;
  IRPFRate := 15;
  ConRE := True;
  ConIRPF := True;
  IRPFGlobal := False;
  for n := 1 to 4 do
  begin
    WriteLn('Documento ' + IntToStr(n) + ': ' + FormatFloat('#,##0.00', CalcularPrecios(40 * n + 3, n)));
    ConRE := not ConRE;
    IRPFGlobal := not IRPFGlobal;
  end;
  WriteLn(FormatFloat('0.00', vxRound(2.675)) + ' ' + FormatFloat('0.00', vxRound(-1.005)) + ' ' +
    FormatFloat('0.0', vxRound(0.25, 1)));
end.
