-- The document calculation of f.fs (CalcularPrecios) over rows read and written by field name,
-- with the same document as document_script_bench.cpp: after one line's Cantidad changed, every
-- line amount, the VAT groups, discount, surcharge, withholding and the total.
-- Usage: lua5.4 recalc_rows.lua <lines> <iterations>; prints "<seconds per iteration> <TOTAL>".
local nlines = tonumber(arg[1]) or 300
local iterations = tonumber(arg[2]) or 300

-- The rounding helper is native on both sides, as the engine's host function is: the C module built
-- next to the benchmark (vxround_lua.c), found through LUA_CPATH_5_4.
local vxRound = require("vxround").nudged

local config = { DecimalesMoneda = 2, IVAGeneral = 21, IVAReducido = 10, IVASuperReducido = 4,
  REGeneral = 5.2, REReducido = 1.4, RESuperReducido = 0.5, CalcularIRPFGlobal = false }
local master = { ID_INGRESOS = "26A00001", Descuento = 5, ConRE = true, ConIRPF = true, IRPF = 15 }
local lines = {}
local rates = { 21, 10, 4 }
for i = 0, nlines - 1 do
  lines[#lines + 1] = { ID_INGRESOS_DATOS = i + 1, Posicion = i, Descripcion = "Línea " .. i,
    Cantidad = (i % 7) + 1, Precio = 1.25 * (i % 13) + 0.99, Descuento = (i % 5 == 0) and 10 or 0,
    IVA = rates[(i % 3) + 1] }
end

local function TasaRE(rate)
  if rate == config.IVAGeneral then return config.REGeneral
  elseif rate == config.IVAReducido then return config.REReducido
  elseif rate == config.IVASuperReducido then return config.RESuperReducido end
  return nil
end

local cleared = { "BaseImponible1", "BaseImponible2", "BaseImponible3", "IVA1", "IVA2", "IVA3", "RE1", "RE2", "RE3",
  "TotalIVA1", "TotalIVA2", "TotalIVA3", "TotalRE1", "TotalRE2", "TotalRE3", "TotalDescuento", "TotalIRPF", "TOTAL" }

local function num(v) return v or 0 end

local function CalcularPrecios(sField)
  local M = master
  for _, f in ipairs(cleared) do M[f] = nil end
  if #lines == 0 then return end
  local dec = config.DecimalesMoneda
  local n, r1, r2, r3, b1, b2, b3 = 0, 0, 0, 0, 0, 0, 0
  for _, L in ipairs(lines) do
    local q = num(L["Cantidad"])
    local p = vxRound(num(L["Precio"]), dec)
    local d = num(L["Descuento"])
    local v = num(L["IVA"])
    if q ~= 0 then
      if sField == "Importe" and d ~= 100 then
        p = vxRound(num(L["Importe"]) / q / (v / 100 + 1) / (1 - d / 100), dec)
        L["Precio"] = p
      end
      local a = vxRound(q * (p * (100 - d) / 100))
      L["Importe"] = a * (v / 100 + 1)
      if n == 0 then n, r1, b1 = 1, v, a
      elseif r1 == v then b1 = b1 + a
      elseif n >= 2 and r2 == v then b2 = b2 + a
      elseif n >= 3 and r3 == v then b3 = b3 + a
      elseif n == 1 then n, r2, b2 = 2, v, a
      elseif n == 2 then n, r3, b3 = 3, v, a end
    end
  end
  local dto = num(M["Descuento"])
  local desc, total_desc = 0, 0
  desc = vxRound(dto / 100 * b1); b1 = vxRound(b1 - desc); total_desc = total_desc + desc
  desc = vxRound(dto / 100 * b2); b2 = vxRound(b2 - desc); total_desc = total_desc + desc
  desc = vxRound(dto / 100 * b3); b3 = vxRound(b3 - desc); total_desc = total_desc + desc
  local re = M["ConRE"]
  if n >= 1 then M["BaseImponible1"] = b1; M["IVA1"] = r1; if re then M["RE1"] = TasaRE(r1) end end
  if n >= 2 then M["BaseImponible2"] = b2; M["IVA2"] = r2; if re then M["RE2"] = TasaRE(r2) end end
  if n >= 3 then M["BaseImponible3"] = b3; M["IVA3"] = r3; if re then M["RE3"] = TasaRE(r3) end end
  local iva1 = vxRound(num(M["BaseImponible1"]) * num(M["IVA1"]) / 100)
  local iva2 = vxRound(num(M["BaseImponible2"]) * num(M["IVA2"]) / 100)
  local iva3 = vxRound(num(M["BaseImponible3"]) * num(M["IVA3"]) / 100)
  local re1 = vxRound(num(M["BaseImponible1"]) * num(M["RE1"]) / 100)
  local re2 = vxRound(num(M["BaseImponible2"]) * num(M["RE2"]) / 100)
  local re3 = vxRound(num(M["BaseImponible3"]) * num(M["RE3"]) / 100)
  local base = num(M["BaseImponible1"]) + num(M["BaseImponible2"]) + num(M["BaseImponible3"])
  local irpf_base = base
  if config.CalcularIRPFGlobal then irpf_base = irpf_base + iva1 + iva2 + iva3 end
  local irpf = 0
  if M["ConIRPF"] then irpf = vxRound(num(M["IRPF"]) / 100 * irpf_base) else M["IRPF"] = 0 end
  local total = base + iva1 + iva2 + iva3 + re1 + re2 + re3 - irpf
  local function set(f, x) if x ~= 0 then M[f] = x end end
  if n > 0 then set("TotalDescuento", total_desc) end
  set("TotalIVA1", iva1); set("TotalIVA2", iva2); set("TotalIVA3", iva3)
  set("TotalRE1", re1); set("TotalRE2", re2); set("TotalRE3", re3); set("TotalIRPF", irpf)
  M["TOTAL"] = total
  return total
end

local step = 0
local start = os.clock()
for _ = 1, iterations do
  step = step + 1
  lines[1]["Cantidad"] = 1 + (step % 5)
  CalcularPrecios("Cantidad")
end
local elapsed = os.clock() - start
lines[1]["Cantidad"] = 1
local total = CalcularPrecios("Cantidad")
print(string.format("%.9f %.2f", elapsed / iterations, total))
