-- The document script's DataChange → CalcularPrecios (app/resources/scripts/f.fs), line for line in
-- Lua 5.4 over the same client datasets the engine's side reads (vxdoc_lua.cpp over
-- document_fixture.h): fields looked up by name on every access, values read from and written to the
-- current record, the cursor moved through the lines, a line edited and posted only when it changes.
-- Usage: lua5.4 recalc_datasets.lua <lines> <iterations>; prints "<seconds per iteration> <TOTAL>".
local nlines = tonumber(arg[1]) or 300
local iterations = tonumber(arg[2]) or 300

local vxdoc = require("vxdoc")
local vxRound = require("vxround").nudged  -- native, as the engine's host function is
local dsEdit, dsInsert = vxdoc.dsEdit, vxdoc.dsInsert

local ds = vxdoc.build(nlines)
local ClientDataSetMaster, ClientDataSetDetalles = ds.ClientDataSetMaster, ds.ClientDataSetDetalles
local QueryConfiguracion = ds.QueryConfiguracion

local bUpdating = false
local IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF, TOTAL = 0, 0, 0, 0, 0, 0, 0, 0

local function Trim(s) return (s:gsub("^%s+", ""):gsub("%s+$", "")) end

local function GetArg(sArgs, sName)
  local s = sArgs
  while s ~= "" and (s:sub(-1) == "\n" or s:sub(-1) == "\r") do s = s:sub(1, -2) end
  while s ~= "" do
    local sItem
    local p = s:find(", ", 1, true)
    if p then sItem, s = s:sub(1, p - 1), s:sub(p + 2) else sItem, s = s, "" end
    local k = sItem:find("=", 1, true)
    if k and Trim(sItem:sub(1, k - 1)):lower() == sName:lower() then return sItem:sub(k + 1) end
  end
  return ""
end

local function EditDataSet(pDS)
  if pDS:State() ~= dsEdit and pDS:State() ~= dsInsert then pDS:Edit() end
end

local function ConfigFloat(sField) return QueryConfiguracion:FieldByName(sField):AsFloat() end
local function ConfigBool(sField) return QueryConfiguracion:FieldByName(sField):AsBoolean() end

local function VolverA(pDS, sFirst)
  if sFirst ~= "" then pDS:Locate(pDS:Fields(0):FieldName(), sFirst, true) end
end

local function PrimerCampo(pDS)
  if not pDS:IsEmpty() then return pDS:Fields(0):AsString() end
  return ""
end

local function TasaRE(fRate)
  if fRate == ConfigFloat("IVAGeneral") then return ConfigFloat("REGeneral")
  elseif fRate == ConfigFloat("IVAReducido") then return ConfigFloat("REReducido")
  elseif fRate == ConfigFloat("IVASuperReducido") then return ConfigFloat("RESuperReducido") end
  return nil
end

local function SetAmount(sField, fValue)
  if fValue ~= 0 then ClientDataSetMaster:FieldByName(sField):SetAsFloat(fValue) end
end

local function Descontar(fBase)
  local r = vxRound(ClientDataSetMaster:FieldByName("Descuento"):AsFloat() / 100 * fBase)
  return r, vxRound(fBase - r)
end

local function PonerGrupo(n, fBase, fRate, bConRE)
  local M = ClientDataSetMaster
  M:FieldByName("BaseImponible" .. n):SetAsFloat(fBase)
  M:FieldByName("IVA" .. n):SetAsFloat(fRate)
  if bConRE then M:FieldByName("RE" .. n):SetValue(TasaRE(fRate)) end
end

local function ImporteGrupo(n, sRate)
  return vxRound(ClientDataSetMaster:FieldByName("BaseImponible" .. n):AsFloat() *
                 ClientDataSetMaster:FieldByName(sRate .. n):AsFloat() / 100)
end

local function CalcularPrecios(sField)
  local M, D = ClientDataSetMaster, ClientDataSetDetalles
  IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF, TOTAL = 0, 0, 0, 0, 0, 0, 0, 0
  EditDataSet(M)
  for i = 1, 3 do
    M:FieldByName("BaseImponible" .. i):Clear()
    M:FieldByName("IVA" .. i):Clear()
    M:FieldByName("RE" .. i):Clear()
    M:FieldByName("TotalIVA" .. i):Clear()
    M:FieldByName("TotalRE" .. i):Clear()
  end
  M:FieldByName("TotalDescuento"):Clear()
  M:FieldByName("TotalIRPF"):Clear()
  M:FieldByName("TOTAL"):Clear()
  if D:IsEmpty() then return 0 end

  local nDec = QueryConfiguracion:FieldByName("DecimalesMoneda"):AsInteger()
  local nGrupos = 0
  local fRate1, fRate2, fRate3, fBase1, fBase2, fBase3 = 0, 0, 0, 0, 0, 0
  local extra = {}  -- rates past the third (f.fs: a TStringList)
  local sFirst = PrimerCampo(D)
  D:DisableControls()
  D:First()
  while not D:Eof() do
    local q = D:FieldByName("Cantidad"):AsFloat()
    local p = vxRound(D:FieldByName("Precio"):AsFloat(), nDec)
    local fDto = D:FieldByName("Descuento"):AsFloat()
    local v = D:FieldByName("IVA"):AsFloat()
    if q ~= 0 then
      if sField == "Importe" and fDto ~= 100 then
        p = vxRound(D:FieldByName("Importe"):AsFloat() / q / (v / 100 + 1) / (1 - fDto / 100), nDec)
        if D:FieldByName("Precio"):IsNull() or D:FieldByName("Precio"):AsFloat() ~= p then
          EditDataSet(D)
          D:FieldByName("Precio"):SetAsFloat(p)
        end
      end
      local a = vxRound(q * (p * (100 - fDto) / 100))
      local fImporte = a * (v / 100 + 1)
      if D:FieldByName("Importe"):IsNull() or D:FieldByName("Importe"):AsFloat() ~= fImporte then
        EditDataSet(D)
        D:FieldByName("Importe"):SetAsFloat(fImporte)
      end
      if D:State() == dsEdit or D:State() == dsInsert then D:Post() end

      if nGrupos == 0 then nGrupos, fRate1, fBase1 = 1, v, a
      elseif fRate1 == v then fBase1 = fBase1 + a
      elseif nGrupos >= 2 and fRate2 == v then fBase2 = fBase2 + a
      elseif nGrupos >= 3 and fRate3 == v then fBase3 = fBase3 + a
      elseif nGrupos == 1 then nGrupos, fRate2, fBase2 = 2, v, a
      elseif nGrupos == 2 then nGrupos, fRate3, fBase3 = 3, v, a
      else extra[v] = (extra[v] or 0) + a end
    end
    D:Next()
  end
  VolverA(D, sFirst)
  D:EnableControls()

  local d1, d2, d3
  d1, fBase1 = Descontar(fBase1)
  d2, fBase2 = Descontar(fBase2)
  d3, fBase3 = Descontar(fBase3)
  local fDescTotal = d1 + d2 + d3

  EditDataSet(M)
  local bConRE = M:FieldByName("ConRE"):AsBoolean()
  if nGrupos >= 1 then PonerGrupo(1, fBase1, fRate1, bConRE) end
  if nGrupos >= 2 then PonerGrupo(2, fBase2, fRate2, bConRE) end
  if nGrupos >= 3 then PonerGrupo(3, fBase3, fRate3, bConRE) end

  IVA1, IVA2, IVA3 = ImporteGrupo(1, "IVA"), ImporteGrupo(2, "IVA"), ImporteGrupo(3, "IVA")
  RE1, RE2, RE3 = ImporteGrupo(1, "RE"), ImporteGrupo(2, "RE"), ImporteGrupo(3, "RE")
  local fBaseIRPF = M:FieldByName("BaseImponible1"):AsFloat() + M:FieldByName("BaseImponible2"):AsFloat() +
                    M:FieldByName("BaseImponible3"):AsFloat()
  if ConfigBool("CalcularIRPFGlobal") then fBaseIRPF = fBaseIRPF + IVA1 + IVA2 + IVA3 end
  TOTAL = M:FieldByName("BaseImponible1"):AsFloat() + M:FieldByName("BaseImponible2"):AsFloat() +
          M:FieldByName("BaseImponible3"):AsFloat() + IVA1 + IVA2 + IVA3 + RE1 + RE2 + RE3
  for v, fBase in pairs(extra) do
    local dx
    dx, fBase = Descontar(fBase)
    fDescTotal = fDescTotal + dx
    local fIVA = vxRound(fBase * v / 100)
    local fRE = 0
    if bConRE then
      local r = TasaRE(v)
      if r ~= nil then fRE = vxRound(fBase * r / 100) end
    end
    fBaseIRPF = fBaseIRPF + fBase
    if ConfigBool("CalcularIRPFGlobal") then fBaseIRPF = fBaseIRPF + fIVA end
    TOTAL = TOTAL + fBase + fIVA + fRE
  end

  if M:FieldByName("ConIRPF"):AsBoolean() then
    IRPF = vxRound(M:FieldByName("IRPF"):AsFloat() / 100 * fBaseIRPF)
  else
    IRPF = 0
    M:FieldByName("IRPF"):SetAsFloat(0)
  end
  TOTAL = TOTAL - IRPF
  if nGrupos > 0 then SetAmount("TotalDescuento", fDescTotal) end
  SetAmount("TotalIVA1", IVA1); SetAmount("TotalIVA2", IVA2); SetAmount("TotalIVA3", IVA3)
  SetAmount("TotalRE1", RE1); SetAmount("TotalRE2", RE2); SetAmount("TotalRE3", RE3)
  SetAmount("TotalIRPF", IRPF)
  M:FieldByName("TOTAL"):SetAsFloat(TOTAL)
  return TOTAL
end

local function DataChange(sArgs)
  if bUpdating then return 0 end
  bUpdating = true
  local ok, err = pcall(function()
    local sDataSet, sField = GetArg(sArgs, "DataSet"), GetArg(sArgs, "Field")
    if sDataSet == "ClientDataSetDetalles" then
      if sField == "Cantidad" or sField == "Precio" or sField == "Importe" or sField == "IVA" or
         sField == "Descuento" then
        CalcularPrecios(sField)
      end
    end
  end)
  bUpdating = false
  if not ok then error(err) end
  return 0
end

local args = "DataSet=ClientDataSetDetalles, Field=Cantidad\n"
local cantidad = ClientDataSetDetalles:FieldByName("Cantidad")
local step = 0
local start = os.clock()
for _ = 1, iterations do
  -- One line's quantity typed, then the script's recalculation of the whole document.
  step = step + 1
  ClientDataSetDetalles:Edit()
  cantidad:SetAsFloat(1 + (step % 5))
  ClientDataSetDetalles:Post()
  DataChange(args)
end
local elapsed = os.clock() - start
ClientDataSetDetalles:Edit()
cantidad:SetAsFloat(1)
ClientDataSetDetalles:Post()
DataChange(args)
print(string.format("%.9f %.2f", elapsed / iterations, ClientDataSetMaster:FieldByName("TOTAL"):AsFloat()))
