{ Document recalculation measured against the same algorithm in Lua (recalc.lua). }
var
  IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF, TOTAL: Double;
  Decimales: Integer;
  Descuento, IRPFRate: Double;
  ConRE, ConIRPF, IRPFGlobal: Boolean;
  IVAGeneral, IVAReducido, IVASuperReducido, REGeneral, REReducido, RESuperReducido: Double;

function RERate(rate: Double): Double;
begin
  Result := 0;
  if not ConRE then Exit;
  if rate = IVAGeneral then Result := REGeneral
  else if rate = IVAReducido then Result := REReducido
  else if rate = IVASuperReducido then Result := RESuperReducido;
end;

function CalcularPrecios(sField: string): Double;
var
  i, n, groups: Integer;
  q, p, d, v, a, disc, totalDesc, irpfBase: Double;
  rate1, rate2, rate3, base1, base2, base3: Double;
begin
  n := Doc.Count;
  groups := 0;
  base1 := 0; base2 := 0; base3 := 0;
  rate1 := 0; rate2 := 0; rate3 := 0;
  for i := 0 to n - 1 do
  begin
    q := Doc.Cantidad[i];
    p := vxRound(Doc.Precio[i], Decimales);
    d := Doc.Descuento[i];
    v := Doc.IVA[i];
    if q = 0 then Continue;
    if sField = 'Importe' then
      Doc.Precio[i] := vxRound(Doc.Importe[i] / q / (v / 100 + 1) / (1 - d / 100), Decimales)
    else
      Doc.Importe[i] := vxRound(q * (p * (100 - d) / 100)) * (v / 100 + 1);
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
  totalDesc := 0;
  disc := vxRound(Descuento / 100 * base1); base1 := vxRound(base1 - disc); totalDesc := totalDesc + disc;
  disc := vxRound(Descuento / 100 * base2); base2 := vxRound(base2 - disc); totalDesc := totalDesc + disc;
  disc := vxRound(Descuento / 100 * base3); base3 := vxRound(base3 - disc); totalDesc := totalDesc + disc;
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
  Result := TOTAL;
end;
