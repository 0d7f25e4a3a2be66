-- Document recalculation: the same algorithm and data as recalc.pas, for the engine benchmark.
-- Usage: lua5.4 recalc.lua <lines> <iterations>; prints "<seconds per iteration> <total>".
local lines = tonumber(arg[1]) or 300
local iterations = tonumber(arg[2]) or 1000

-- The rounding helper is native on both sides, as the engine's host function is: the C module built
-- next to the benchmark (vxround_lua.c), found through LUA_CPATH_5_4.
local vxRound = require("vxround").plain

local doc = { Cantidad = {}, Precio = {}, Descuento = {}, IVA = {}, Importe = {}, Count = lines }
local rates = { 21, 10, 4 }
for i = 0, lines - 1 do
  doc.Cantidad[i] = (i % 7) + 1
  doc.Precio[i] = 1.25 * (i % 13) + 0.99
  doc.Descuento[i] = (i % 5 == 0) and 10 or 0
  doc.IVA[i] = rates[(i % 3) + 1]
  doc.Importe[i] = 0
end

local H = { Decimales = 2, Descuento = 5, IRPFRate = 15, ConRE = true, ConIRPF = true, IRPFGlobal = false,
  IVAGeneral = 21, IVAReducido = 10, IVASuperReducido = 4, REGeneral = 5.2, REReducido = 1.4, RESuperReducido = 0.5 }
local G = {}

local function RERate(rate)
  if not H.ConRE then return 0 end
  if rate == H.IVAGeneral then return H.REGeneral
  elseif rate == H.IVAReducido then return H.REReducido
  elseif rate == H.IVASuperReducido then return H.RESuperReducido end
  return 0
end

local function CalcularPrecios(sField)
  local n = doc.Count
  local groups = 0
  local base1, base2, base3 = 0, 0, 0
  local rate1, rate2, rate3 = 0, 0, 0
  for i = 0, n - 1 do
    local q = doc.Cantidad[i]
    local p = vxRound(doc.Precio[i], H.Decimales)
    local d = doc.Descuento[i]
    local v = doc.IVA[i]
    if q ~= 0 then
      if sField == 'Importe' then
        doc.Precio[i] = vxRound(doc.Importe[i] / q / (v / 100 + 1) / (1 - d / 100), H.Decimales)
      else
        doc.Importe[i] = vxRound(q * (p * (100 - d) / 100)) * (v / 100 + 1)
      end
      local a = vxRound(q * (p * (100 - d) / 100))
      if groups == 0 then groups = 1; rate1 = v; base1 = a
      elseif rate1 == v then base1 = base1 + a
      elseif groups >= 2 and rate2 == v then base2 = base2 + a
      elseif groups >= 3 and rate3 == v then base3 = base3 + a
      elseif groups == 1 then groups = 2; rate2 = v; base2 = a
      else groups = 3; rate3 = v; base3 = base3 + a end
    end
  end
  local totalDesc, disc = 0, 0
  disc = vxRound(H.Descuento / 100 * base1); base1 = vxRound(base1 - disc); totalDesc = totalDesc + disc
  disc = vxRound(H.Descuento / 100 * base2); base2 = vxRound(base2 - disc); totalDesc = totalDesc + disc
  disc = vxRound(H.Descuento / 100 * base3); base3 = vxRound(base3 - disc); totalDesc = totalDesc + disc
  G.IVA1 = vxRound(base1 * rate1 / 100)
  G.IVA2 = vxRound(base2 * rate2 / 100)
  G.IVA3 = vxRound(base3 * rate3 / 100)
  G.RE1 = vxRound(base1 * RERate(rate1) / 100)
  G.RE2 = vxRound(base2 * RERate(rate2) / 100)
  G.RE3 = vxRound(base3 * RERate(rate3) / 100)
  G.IRPF = 0
  if H.ConIRPF then
    local irpfBase = base1 + base2 + base3
    if H.IRPFGlobal then irpfBase = irpfBase + G.IVA1 + G.IVA2 + G.IVA3 end
    G.IRPF = vxRound(H.IRPFRate / 100 * irpfBase)
  end
  G.TOTAL = base1 + base2 + base3 + G.IVA1 + G.IVA2 + G.IVA3 + G.RE1 + G.RE2 + G.RE3 - G.IRPF
  return G.TOTAL
end

local total = CalcularPrecios('')  -- warm-up
local start = os.clock()
for _ = 1, iterations do total = CalcularPrecios('') end
local elapsed = os.clock() - start
print(string.format("%.9f %.2f", elapsed / iterations, total))
