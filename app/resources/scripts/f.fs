{ Document script: what every commercial document computes and checks while it is edited and
  saved. The host calls the entry functions by name with one argument text (FormShow,
  FormCloseQuery, DataChange, VerificarStock, SeleccionarProducto, SeleccionarTercero); they read
  and change the list form's client datasets ClientDataSetMaster (header), ClientDataSetDetalles
  (lines) and ClientDataSetPlazos (instalments). }

var
  bUpdating: Boolean;
  { Amounts of the last calculation (not the header's rate fields of the same names). }
  IVA1, IVA2, IVA3, RE1, RE2, RE3, IRPF, TOTAL: Double;

const
  { The schema keeps three VAT groups per document. }
  MaxTiposIVA = 3;
  sMasTiposIVA = 'El documento tiene más tipos de IVA de los que se pueden guardar.';

{ --- common ------------------------------------------------------------------------------------ }

{ The value of item sName of an argument text "A=x, B=y" (trailing line break ignored; a value
  keeps its inner blanks). Empty when the item is missing. }
function GetArg(sArgs, sName: String): String;
var
  s, sItem: String;
  p, k: Integer;
begin
  Result := '';
  s := sArgs;
  while (s <> '') and ((Copy(s, Length(s), 1) = #10) or (Copy(s, Length(s), 1) = #13)) do
    s := Copy(s, 1, Length(s) - 1);
  while s <> '' do
  begin
    p := Pos(', ', s);
    if p > 0 then
    begin
      sItem := Copy(s, 1, p - 1);
      s := Copy(s, p + 2, Length(s));
    end
    else
    begin
      sItem := s;
      s := '';
    end;
    k := Pos('=', sItem);
    if (k > 0) and SameText(Trim(Copy(sItem, 1, k - 1)), sName) then
    begin
      Result := Copy(sItem, k + 1, Length(sItem));
      Exit;
    end;
  end;
end;

function FindField(pDS: TDataSet; sField: String): Boolean;
var
  i: Integer;
begin
  Result := False;
  for i := 0 to pDS.FieldCount - 1 do
    if pDS.Fields[i].FieldName = sField then
    begin
      Result := True;
      Exit;
    end;
end;

{ Copies into pD every field pO has too, except auto-increment fields and those whose name occurs
  inside sFieldIgnore. }
procedure FillInDataSet(pO, pD: TDataSet; sFieldIgnore: String);
var
  i: Integer;
  sName: String;
begin
  for i := 0 to pD.FieldCount - 1 do
  begin
    sName := pD.Fields[i].FieldName;
    if (pD.Fields[i].DataType <> ftAutoInc) and (Pos(sName, sFieldIgnore) = 0) and FindField(pO, sName) then
      pD.Fields[i].Value := pO.FieldByName(sName).Value;
  end;
end;

function ParseQuery(s: String): String;
begin
  Result := vxReplace(s, '''', '''''');
end;

procedure EditDataSet(pDS: TDataSet);
begin
  if (pDS.State <> dsEdit) and (pDS.State <> dsInsert) then
    pDS.Edit;
end;

{ Opens the shared work query on sSQL with its parameter :Valor bound to sValue; true when it found
  a row. }
function Buscar(sSQL, sValue: String): Boolean;
begin
  Query.Close;
  Query.SQL.Text := sSQL;
  Query.ParamByName('Valor').AsString := sValue;
  Query.Open;
  Result := not Query.IsEmpty;
end;

function ConfigFloat(sField: String): Double;
begin
  Result := QueryConfiguracion.FieldByName(sField).AsFloat;
end;

function ConfigBool(sField: String): Boolean;
begin
  Result := QueryConfiguracion.FieldByName(sField).AsBoolean;
end;

function EsProgramada: Boolean;
begin
  Result := FindField(ClientDataSetMaster, 'ID_INGRESOS_PROGRAMADOS');
end;

{ Table names are put into SQL text, so only the document tables pass. }
function TablaDocumento(sTabla: String): String;
begin
  if (sTabla <> 'PRESUPUESTOS') and (sTabla <> 'INGRESOS') and (sTabla <> 'INGRESOS_PROGRAMADOS') and
     (sTabla <> 'GASTOS') and (sTabla <> 'ALBARANES') and (sTabla <> 'ALBARANES_COMPRA') and
     (sTabla <> 'PEDIDOS') and (sTabla <> 'PEDIDOS_COMPRA') and (sTabla <> 'TPV') then
    raise Exception.Create('La tabla "' + sTabla + '" no es una tabla de documentos.');
  Result := sTabla;
end;

{ Moves back to the line (or instalment) whose first field holds sFirst. }
procedure VolverA(pDS: TDataSet; sFirst: String);
begin
  if sFirst <> '' then
    pDS.Locate(pDS.Fields[0].FieldName, sFirst, [loCaseInsensitive]);
end;

function PrimerCampo(pDS: TDataSet): String;
begin
  Result := '';
  if not pDS.IsEmpty then
    Result := pDS.Fields[0].AsString;
end;

{ --- prices, taxes and totals ------------------------------------------------------------------- }

function TasaRE(fRate: Double): Variant;
begin
  Result := Null;
  if fRate = ConfigFloat('IVAGeneral') then
    Result := ConfigFloat('REGeneral')
  else if fRate = ConfigFloat('IVAReducido') then
    Result := ConfigFloat('REReducido')
  else if fRate = ConfigFloat('IVASuperReducido') then
    Result := ConfigFloat('RESuperReducido');
end;

procedure SetAmount(sField: String; fValue: Double);
begin
  if fValue <> 0 then
    ClientDataSetMaster.FieldByName(sField).AsFloat := fValue;
end;

{ The number of distinct VAT rates among the lines that count (quantity not 0), up to one past the
  three the document can keep. }
function TiposIVA: Integer;
var
  D: TDataSet;
  r1, r2, r3, v: Double;
  sFirst: String;
begin
  Result := 0;
  D := ClientDataSetDetalles;
  if D.IsEmpty then
    Exit;
  r1 := 0; r2 := 0; r3 := 0;
  sFirst := PrimerCampo(D);
  D.DisableControls;
  try
    D.First;
    while (not D.Eof) and (Result <= MaxTiposIVA) do
    begin
      if D.FieldByName('Cantidad').AsFloat <> 0 then
      begin
        v := D.FieldByName('IVA').AsFloat;
        if Result = 0 then
        begin
          Result := 1; r1 := v;
        end
        else if (v <> r1) and ((Result < 2) or (v <> r2)) and ((Result < 3) or (v <> r3)) then
        begin
          Result := Result + 1;
          if Result = 2 then r2 := v
          else if Result = 3 then r3 := v;
        end;
      end;
      D.Next;
    end;
    VolverA(D, sFirst);
  finally
    D.EnableControls;
  end;
end;

{ The general discount of a group's base: the base loses it, the result is the discount. }
function Descontar(var fBase: Double): Double;
begin
  Result := vxRound(ClientDataSetMaster.FieldByName('Descuento').AsFloat / 100 * fBase);
  fBase := vxRound(fBase - Result);
end;

{ Group n of the header: base, VAT rate and, with the surcharge, its rate. }
procedure PonerGrupo(n: Integer; fBase, fRate: Double; bConRE: Boolean);
var
  M: TDataSet;
begin
  M := ClientDataSetMaster;
  M.FieldByName('BaseImponible' + IntToStr(n)).AsFloat := fBase;
  M.FieldByName('IVA' + IntToStr(n)).AsFloat := fRate;
  if bConRE then
    M.FieldByName('RE' + IntToStr(n)).Value := TasaRE(fRate);
end;

{ The VAT (sRate 'IVA') or surcharge ('RE') amount of group n, from the header's fields. }
function ImporteGrupo(n: Integer; sRate: String): Double;
begin
  Result := vxRound(ClientDataSetMaster.FieldByName('BaseImponible' + IntToStr(n)).AsFloat *
                    ClientDataSetMaster.FieldByName(sRate + IntToStr(n)).AsFloat / 100);
end;

function CalcularPrecios(sField: String): Variant;
var
  M, D: TDataSet;
  Extra: TStringList;
  nDec, nGrupos, i, k: Integer;
  q, p, fDto, v, a, fImporte, fDescTotal, fBase, fBaseIRPF, fIVA, fRE, fReRate: Double;
  fRate1, fRate2, fRate3, fBase1, fBase2, fBase3: Double;
  sFirst, sRate: String;
  bConRE: Boolean;
  vRE: Variant;
begin
  M := ClientDataSetMaster;
  D := ClientDataSetDetalles;
  IVA1 := 0; IVA2 := 0; IVA3 := 0; RE1 := 0; RE2 := 0; RE3 := 0; IRPF := 0; TOTAL := 0;

  { 1. Every computed header field starts empty. }
  EditDataSet(M);
  for i := 1 to 3 do
  begin
    M.FieldByName('BaseImponible' + IntToStr(i)).Clear;
    M.FieldByName('IVA' + IntToStr(i)).Clear;
    M.FieldByName('RE' + IntToStr(i)).Clear;
    M.FieldByName('TotalIVA' + IntToStr(i)).Clear;
    M.FieldByName('TotalRE' + IntToStr(i)).Clear;
  end;
  M.FieldByName('TotalDescuento').Clear;
  M.FieldByName('TotalIRPF').Clear;
  M.FieldByName('TOTAL').Clear;
  if D.IsEmpty then
    Exit;

  nDec := QueryConfiguracion.FieldByName('DecimalesMoneda').AsInteger;
  nGrupos := 0;
  fRate1 := 0; fRate2 := 0; fRate3 := 0; fBase1 := 0; fBase2 := 0; fBase3 := 0;
  { Rates past the third: kept apart (rate=base) so the total stays right; such a document is
    refused at save. }
  Extra := TStringList.Create;
  try
    { 3. Line amounts (or prices, after a typed amount) and the VAT groups. }
    sFirst := PrimerCampo(D);
    D.DisableControls;
    try
      D.First;
      while not D.Eof do
      begin
        q := D.FieldByName('Cantidad').AsFloat;
        p := vxRound(D.FieldByName('Precio').AsFloat, nDec);
        fDto := D.FieldByName('Descuento').AsFloat;
        v := D.FieldByName('IVA').AsFloat;
        if q <> 0 then
        begin
          if (sField = 'Importe') and (fDto <> 100) then
          begin
            { A 100 % discount gives no price for an amount: the price stays. }
            p := vxRound(D.FieldByName('Importe').AsFloat / q / (v / 100 + 1) / (1 - fDto / 100), nDec);
            if D.FieldByName('Precio').IsNull or (D.FieldByName('Precio').AsFloat <> p) then
            begin
              EditDataSet(D);
              D.FieldByName('Precio').AsFloat := p;
            end;
          end;
          { The amount always follows the price it ends with, so price, amount and totals agree.
            Only a line whose values change is written. }
          a := vxRound(q * (p * (100 - fDto) / 100));
          fImporte := a * (v / 100 + 1);
          if D.FieldByName('Importe').IsNull or (D.FieldByName('Importe').AsFloat <> fImporte) then
          begin
            EditDataSet(D);
            D.FieldByName('Importe').AsFloat := fImporte;
          end;
          if (D.State = dsEdit) or (D.State = dsInsert) then
            D.Post;

          if nGrupos = 0 then
          begin
            nGrupos := 1; fRate1 := v; fBase1 := a;
          end
          else if fRate1 = v then
            fBase1 := fBase1 + a
          else if (nGrupos >= 2) and (fRate2 = v) then
            fBase2 := fBase2 + a
          else if (nGrupos >= 3) and (fRate3 = v) then
            fBase3 := fBase3 + a
          else if nGrupos = 1 then
          begin
            nGrupos := 2; fRate2 := v; fBase2 := a;
          end
          else if nGrupos = 2 then
          begin
            nGrupos := 3; fRate3 := v; fBase3 := a;
          end
          else
          begin
            sRate := FloatToStr(v);
            k := Extra.IndexOfName(sRate);
            if k < 0 then
              Extra.Add(sRate + '=' + FloatToStr(a))
            else
              Extra.Values[sRate] := FloatToStr(StrToFloat(Extra.Values[sRate]) + a);
          end;
        end;
        D.Next;
      end;
      { 4. Back to the line the user was on. }
      VolverA(D, sFirst);
    finally
      D.EnableControls;
    end;

    { 5. General discount, per group. }
    fDescTotal := Descontar(fBase1) + Descontar(fBase2) + Descontar(fBase3);

    { 6. Bases, rates and surcharge rates of the groups. }
    EditDataSet(M);
    bConRE := M.FieldByName('ConRE').AsBoolean;
    if nGrupos >= 1 then PonerGrupo(1, fBase1, fRate1, bConRE);
    if nGrupos >= 2 then PonerGrupo(2, fBase2, fRate2, bConRE);
    if nGrupos >= 3 then PonerGrupo(3, fBase3, fRate3, bConRE);

    { 7. VAT and surcharge amounts, from the header's fields. }
    IVA1 := ImporteGrupo(1, 'IVA'); IVA2 := ImporteGrupo(2, 'IVA'); IVA3 := ImporteGrupo(3, 'IVA');
    RE1 := ImporteGrupo(1, 'RE'); RE2 := ImporteGrupo(2, 'RE'); RE3 := ImporteGrupo(3, 'RE');
    fBaseIRPF := M.FieldByName('BaseImponible1').AsFloat + M.FieldByName('BaseImponible2').AsFloat +
                 M.FieldByName('BaseImponible3').AsFloat;
    if ConfigBool('CalcularIRPFGlobal') then
      fBaseIRPF := fBaseIRPF + IVA1 + IVA2 + IVA3;
    TOTAL := M.FieldByName('BaseImponible1').AsFloat + M.FieldByName('BaseImponible2').AsFloat +
             M.FieldByName('BaseImponible3').AsFloat + IVA1 + IVA2 + IVA3 + RE1 + RE2 + RE3;

    { Groups the header cannot keep still count in the total. }
    for i := 0 to Extra.Count - 1 do
    begin
      v := StrToFloat(Extra.Names[i]);
      fBase := StrToFloat(Extra.Values[Extra.Names[i]]);
      fDescTotal := fDescTotal + Descontar(fBase);
      fIVA := vxRound(fBase * v / 100);
      fRE := 0;
      if bConRE then
      begin
        vRE := TasaRE(v);
        if not VarIsNull(vRE) then
        begin
          fReRate := vRE;
          fRE := vxRound(fBase * fReRate / 100);
        end;
      end;
      fBaseIRPF := fBaseIRPF + fBase;
      if ConfigBool('CalcularIRPFGlobal') then
        fBaseIRPF := fBaseIRPF + fIVA;
      TOTAL := TOTAL + fBase + fIVA + fRE;
    end;
  finally
    Extra.Free;
  end;

  { 8. Withholding. }
  if M.FieldByName('ConIRPF').AsBoolean then
    IRPF := vxRound(M.FieldByName('IRPF').AsFloat / 100 * fBaseIRPF)
  else
  begin
    IRPF := 0;
    M.FieldByName('IRPF').AsFloat := 0;
  end;

  { 9. and 10. The total and the amounts that are not zero. }
  TOTAL := TOTAL - IRPF;
  if nGrupos > 0 then
    SetAmount('TotalDescuento', fDescTotal);
  SetAmount('TotalIVA1', IVA1);
  SetAmount('TotalIVA2', IVA2);
  SetAmount('TotalIVA3', IVA3);
  SetAmount('TotalRE1', RE1);
  SetAmount('TotalRE2', RE2);
  SetAmount('TotalRE3', RE3);
  SetAmount('TotalIRPF', IRPF);
  M.FieldByName('TOTAL').AsFloat := TOTAL;
  Result := TOTAL;
end;

{ --- filling from products, partners, tariffs and agents ------------------------------------------ }

function ColumnaPrecio: String;
var
  M: TDataSet;
begin
  M := ClientDataSetMaster;
  if FindField(M, 'Tarifa') then
  begin
    if M.FieldByName('Tarifa').AsString = '' then
      Result := 'Precio1'
    else
      Result := 'Precio' + M.FieldByName('Tarifa').AsString;
  end
  else
    Result := 'PrecioCompra';
end;

procedure ProductosChange(sKey: String);
var
  M, D: TDataSet;
  bFound: Boolean;
  sPrecio: String;
begin
  M := ClientDataSetMaster;
  D := ClientDataSetDetalles;
  if sKey = 'Descripcion' then
    bFound := Buscar('SELECT * FROM PRODUCTOS WHERE Nombre = :Valor', D.FieldByName('Descripcion').AsString)
  else
    bFound := Buscar('SELECT * FROM PRODUCTOS WHERE ID_PRODUCTOS = :Valor', D.FieldByName('ID_PRODUCTOS').AsString);
  if not bFound then
    Exit;
  EditDataSet(D);
  FillInDataSet(Query, D, '');
  D.FieldByName('ID_PRODUCTOS').AsString := Query.FieldByName('ID_PRODUCTOS').AsString;
  D.FieldByName('Descripcion').AsString := Query.FieldByName('Nombre').AsString;
  D.FieldByName('Cantidad').AsFloat := 1;
  D.FieldByName('Descuento').AsFloat := Query.FieldByName('Descuento').AsFloat;
  sPrecio := ColumnaPrecio;
  if FindField(Query, sPrecio) then
    D.FieldByName('Precio').AsFloat := Query.FieldByName(sPrecio).AsFloat
  else
    D.FieldByName('Precio').AsFloat := Query.FieldByName('Precio1').AsFloat;
  if FindField(M, 'SinIVA') and M.FieldByName('SinIVA').AsBoolean then
    D.FieldByName('IVA').AsFloat := 0
  else
    D.FieldByName('IVA').AsFloat := Query.FieldByName('IVA').AsFloat;
  D.Post;
  CalcularPrecios('');
end;

procedure ID_PartnerChange(sKey: String);
var
  M, L: TDataSet;
begin
  M := ClientDataSetMaster;
  if FindField(M, 'ID_PROVEEDORES') then
    L := QueryProveedores
  else
    L := QueryClientes;
  if not L.Locate(sKey, M.FieldByName(sKey).AsString, [loCaseInsensitive]) then
    Exit;
  EditDataSet(M);
  FillInDataSet(L, M, sKey);
end;

procedure SinIVA;
var
  M, D: TDataSet;
  sFirst: String;
  bSinIVA: Boolean;
begin
  M := ClientDataSetMaster;
  D := ClientDataSetDetalles;
  if D.IsEmpty then
    Exit;
  bSinIVA := M.FieldByName('SinIVA').AsBoolean;
  sFirst := PrimerCampo(D);
  D.DisableControls;
  try
    D.First;
    while not D.Eof do
    begin
      if bSinIVA then
      begin
        D.Edit;
        D.FieldByName('IVA').AsFloat := 0;
        D.Post;
      end
      else if Buscar('SELECT IVA FROM PRODUCTOS WHERE ID_PRODUCTOS = :Valor', D.FieldByName('ID_PRODUCTOS').AsString) then
      begin
        D.Edit;
        D.FieldByName('IVA').AsFloat := Query.FieldByName('IVA').AsFloat;
        D.Post;
      end;
      D.Next;
    end;
    VolverA(D, sFirst);
  finally
    D.EnableControls;
  end;
end;

procedure AplicarTarifa;
var
  M, D: TDataSet;
  sFirst, sPrecio: String;
begin
  M := ClientDataSetMaster;
  D := ClientDataSetDetalles;
  if D.IsEmpty then
    Exit;
  sPrecio := 'Precio1';
  if M.FieldByName('Tarifa').AsString <> '' then
    sPrecio := 'Precio' + M.FieldByName('Tarifa').AsString;
  sFirst := PrimerCampo(D);
  D.DisableControls;
  try
    D.First;
    while not D.Eof do
    begin
      if (D.FieldByName('ID_PRODUCTOS').AsString <> '') and
         Buscar('SELECT * FROM PRODUCTOS WHERE ID_PRODUCTOS = :Valor', D.FieldByName('ID_PRODUCTOS').AsString) then
      begin
        D.Edit;
        if FindField(Query, sPrecio) then
          D.FieldByName('Precio').AsFloat := Query.FieldByName(sPrecio).AsFloat;
        D.FieldByName('IVA').AsFloat := Query.FieldByName('IVA').AsFloat;
        D.FieldByName('Descuento').AsFloat := Query.FieldByName('Descuento').AsFloat;
        D.Post;
      end;
      D.Next;
    end;
    VolverA(D, sFirst);
  finally
    D.EnableControls;
  end;
end;

procedure AsignarComision;
var
  M: TDataSet;
  fComision: Double;
begin
  M := ClientDataSetMaster;
  fComision := 0;
  if Buscar('SELECT Comision FROM COMERCIALES WHERE ID_COMERCIALES = :Valor', M.FieldByName('ID_COMERCIALES').AsString) then
    fComision := Query.FieldByName('Comision').AsFloat;
  EditDataSet(M);
  M.FieldByName('Comision').AsFloat := fComision;
end;

{ --- instalments -------------------------------------------------------------------------------- }

{ v with at most two decimals, as the "#0.##" pattern writes it. }
function DosDecimales(v: Double): Double;
begin
  Result := StrToFloat(FormatFloat('#0.##', v));
end;

procedure CalcularPlazos;
var
  M, P: TDataSet;
  n, d1, dn, nPayday, nTarget, i: Integer;
  fTotal, fPaid, fShare, fRest: Double;
  dFecha: TDateTime;
  wYear, wMonth, wDay: Word;
begin
  M := ClientDataSetMaster;
  P := ClientDataSetPlazos;
  if EsProgramada then
    Exit;
  fTotal := M.FieldByName('TOTAL').AsFloat;
  if (fTotal = 0) or (M.FieldByName('ID_FORMAS_PAGO').AsString = '') then
    Exit;

  n := 0; d1 := 0; dn := 0;
  if Buscar('SELECT * FROM FORMAS_PAGO WHERE ID_FORMAS_PAGO = :Valor', M.FieldByName('ID_FORMAS_PAGO').AsString) then
  begin
    n := Query.FieldByName('NumeroRecibos').AsInteger;
    d1 := Query.FieldByName('PrimerRecibo').AsInteger;
    dn := Query.FieldByName('RestoRecibos').AsInteger;
  end;
  nPayday := 0;
  if FindField(M, 'ID_CLIENTES') then
  begin
    if Buscar('SELECT DiaPago FROM CLIENTES WHERE ID_CLIENTES = :Valor', M.FieldByName('ID_CLIENTES').AsString) then
      nPayday := Query.FieldByName('DiaPago').AsInteger;
  end
  else if Buscar('SELECT DiaPago FROM PROVEEDORES WHERE ID_PROVEEDORES = :Valor', M.FieldByName('ID_PROVEEDORES').AsString) then
    nPayday := Query.FieldByName('DiaPago').AsInteger;
  { No instalments at all: nothing to share out. }
  if n <= 0 then
    Exit;

  P.DisableControls;
  try
    fPaid := 0;
    P.First;
    while not P.Eof do
    begin
      if P.FieldByName('Pagado').AsBoolean then
        fPaid := fPaid + P.FieldByName('Importe').AsFloat;
      P.Next;
    end;
    { Deleting the last row leaves the cursor on the one before it, so the sum above is taken
      apart from the deletions. }
    P.First;
    while not P.Eof do
      if P.FieldByName('Pagado').AsBoolean then
        P.Next
      else
        P.Delete;

    fShare := DosDecimales((fTotal - fPaid) / n);
    fRest := (fTotal - fPaid) - fShare * n;
    if fShare <> 0 then
      for i := 1 to n do
      begin
        if i = 1 then
          dFecha := M.FieldByName('Fecha').AsDateTime + d1
        else
          dFecha := M.FieldByName('Fecha').AsDateTime + d1 + dn * (i - 1);
        if nPayday <> 0 then
        begin
          DecodeDate(dFecha, wYear, wMonth, wDay);
          nTarget := nPayday;
          if nTarget > DaysInAMonth(wYear, wMonth) then
            nTarget := DaysInAMonth(wYear, wMonth);
          while DayOf(dFecha) <> nTarget do
            dFecha := dFecha + 1;
        end;
        P.Append;
        P.FieldByName('Posicion').AsInteger := i;
        P.FieldByName('Fecha').AsDateTime := dFecha;
        P.FieldByName('Concepto').AsString := Format(QueryConfiguracion.FieldByName('Plazo').AsString,
                                                     [IntToStr(i), M.Fields[0].AsString]);
        P.FieldByName('Importe').AsFloat := DosDecimales(fShare + fRest);
        P.FieldByName('Pagado').AsBoolean := False;
        fRest := 0;
        P.Post;
      end;
  finally
    P.EnableControls;
  end;
end;

{ The sum of the paid instalments; with bMarcar every instalment first takes the header's flag. }
function SumaPagados(bMarcar: Boolean): Double;
var
  P: TDataSet;
  sFirst: String;
begin
  Result := 0;
  P := ClientDataSetPlazos;
  sFirst := PrimerCampo(P);
  P.DisableControls;
  try
    P.First;
    while not P.Eof do
    begin
      if bMarcar then
      begin
        P.Edit;
        P.FieldByName('Pagado').AsBoolean := ClientDataSetMaster.FieldByName('Pagado').AsBoolean;
        P.Post;
      end;
      if P.FieldByName('Pagado').AsBoolean then
        Result := Result + P.FieldByName('Importe').AsFloat;
      P.Next;
    end;
    VolverA(P, sFirst);
  finally
    P.EnableControls;
  end;
end;

procedure PlazoPagado;
var
  M: TDataSet;
  fPending: Double;
begin
  M := ClientDataSetMaster;
  if EsProgramada or ClientDataSetPlazos.IsEmpty then
    Exit;
  fPending := vxRound(M.FieldByName('TOTAL').AsFloat - SumaPagados(False));
  EditDataSet(M);
  M.FieldByName('TotalPendiente').AsFloat := fPending;
  M.FieldByName('Pagado').AsBoolean := fPending = 0;
  { Written again so that the host's follow-up request names TotalPendiente, not Pagado (which
    would mark every instalment like the header). }
  M.FieldByName('TotalPendiente').AsFloat := fPending;
end;

procedure DocumentoPagado;
var
  M: TDataSet;
  fPending: Double;
begin
  M := ClientDataSetMaster;
  if EsProgramada or ClientDataSetPlazos.IsEmpty then
    Exit;
  fPending := vxRound(M.FieldByName('TOTAL').AsFloat - SumaPagados(True));
  EditDataSet(M);
  M.FieldByName('TotalPendiente').AsFloat := fPending;
  M.FieldByName('Pagado').AsBoolean := fPending = 0;
end;

procedure AvisarPlazos(sArgs: String);
var
  P: TDataSet;
  fSum: Double;
  sFirst: String;
begin
  if EsProgramada or not ConfigBool('AvisoPlazos') then
    Exit;
  P := ClientDataSetPlazos;
  fSum := 0;
  sFirst := PrimerCampo(P);
  P.DisableControls;
  try
    P.First;
    while not P.Eof do
    begin
      fSum := fSum + P.FieldByName('Importe').AsFloat;
      P.Next;
    end;
    VolverA(P, sFirst);
  finally
    P.EnableControls;
  end;
  if (ClientDataSetMaster.FieldByName('ID_FORMAS_PAGO').AsString <> '') and
     (Abs(ClientDataSetMaster.FieldByName('TOTAL').AsFloat - fSum) > 0.02) then
    if vxMsg(vxLocalize('El importe del documento no coincide con la suma de vencimientos. ¿Desea que el sistema genere automáticamente los vencimientos?.'), 0, 0) = 6 then
      CalcularPlazos;
end;

{ --- stock -------------------------------------------------------------------------------------- }

{ The lines of the document as stored before this edit, in a query of their own. }
function LineasGuardadas(sTabla, sClave: String): TFDQuery;
begin
  Result := TFDQuery.Create(nil);
  Result.SQL.Text := 'SELECT * FROM ' + TablaDocumento(sTabla) + '_DATOS WHERE ID_' + sTabla +
                     ' = :Clave ORDER BY Posicion';
  Result.ParamByName('Clave').AsString := sClave;
  Result.Open;
end;

{ The quantity of the first stored line of product sProducto (0 when none). }
function CantidadGuardada(pStored: TDataSet; sProducto: String): Double;
begin
  Result := 0;
  if pStored.Locate('ID_PRODUCTOS', sProducto, []) then
    Result := pStored.FieldByName('Cantidad').AsFloat;
end;

function BuscarProducto(sProducto: String): Boolean;
begin
  Result := (sProducto <> '') and
            Buscar('SELECT ID_PRODUCTOS, Stock, StockMinimo, SinStock, PrecioCompra FROM PRODUCTOS WHERE ID_PRODUCTOS = :Valor', sProducto);
end;

procedure MoverStock(sProducto: String; fDelta: Double);
begin
  Query.Close;
  Query.SQL.Text := 'UPDATE PRODUCTOS SET Stock = COALESCE(Stock, 0) + :Delta WHERE ID_PRODUCTOS = :Valor';
  Query.ParamByName('Delta').AsFloat := fDelta;
  Query.ParamByName('Valor').AsString := sProducto;
  Query.ExecSQL;
end;

procedure PonerPrecioCompra(sProducto: String; fPrecio: Double);
begin
  Query.Close;
  Query.SQL.Text := 'UPDATE PRODUCTOS SET PrecioCompra = :Precio WHERE ID_PRODUCTOS = :Valor';
  Query.ParamByName('Precio').AsFloat := fPrecio;
  Query.ParamByName('Valor').AsString := sProducto;
  Query.ExecSQL;
end;

function ProcesarStock(sArgs: String): Boolean;
var
  M, D, Stored: TDataSet;
  sTabla, sClave, sFirst, sProducto: String;
  bDeleting, bShort, bSinStock: Boolean;
  nSign: Integer;
  fAvailable: Double;
begin
  Result := True;
  M := ClientDataSetMaster;
  D := ClientDataSetDetalles;
  sTabla := TablaDocumento(GetArg(sArgs, 'Tabla'));
  sClave := GetArg(sArgs, 'Clave');
  bDeleting := M.Tag = 3;
  if not Buscar('SELECT * FROM DOCUMENTOS_TIPOS WHERE Nombre = :Valor', sTabla) then
    Exit;
  if not Query.FieldByName('Stock').AsBoolean then
    Exit;
  if FindField(M, 'Traspasado') and M.FieldByName('Traspasado').AsBoolean then
    Exit;
  nSign := Query.FieldByName('StockSigno').AsInteger;

  Stored := LineasGuardadas(sTabla, sClave);
  try
    sFirst := PrimerCampo(D);
    D.DisableControls;
    try
      { Shortage question, for sales. }
      if (nSign = -1) and not ConfigBool('NoStockMsg') and not bDeleting then
      begin
        bShort := False;
        D.First;
        while not D.Eof do
        begin
          sProducto := D.FieldByName('ID_PRODUCTOS').AsString;
          if BuscarProducto(sProducto) and not Query.FieldByName('SinStock').AsBoolean then
          begin
            fAvailable := Query.FieldByName('Stock').AsFloat + CantidadGuardada(Stored, sProducto) -
                          D.FieldByName('Cantidad').AsFloat;
            if fAvailable - Query.FieldByName('StockMinimo').AsFloat < 0 then
              bShort := True;
          end;
          D.Next;
        end;
        if bShort then
          if vxMsg(vxLocalize('No hay stock suficiente. ¿Desea continuar?.'), 0, 0) <> 6 then
          begin
            Result := False;
            VolverA(D, sFirst);
            Exit;
          end;
      end;

      { What the stored lines moved comes back. }
      if (M.Tag <> 1) and (nSign <> 0) then
      begin
        Stored.First;
        while not Stored.Eof do
        begin
          sProducto := Stored.FieldByName('ID_PRODUCTOS').AsString;
          if BuscarProducto(sProducto) and not Query.FieldByName('SinStock').AsBoolean then
            MoverStock(sProducto, -nSign * Stored.FieldByName('Cantidad').AsFloat);
          Stored.Next;
        end;
      end;

      { The current lines move. }
      if (nSign <> 0) and not bDeleting then
      begin
        D.First;
        while not D.Eof do
        begin
          sProducto := D.FieldByName('ID_PRODUCTOS').AsString;
          if BuscarProducto(sProducto) then
          begin
            bSinStock := Query.FieldByName('SinStock').AsBoolean;
            if nSign > 0 then
              PonerPrecioCompra(sProducto, D.FieldByName('Precio').AsFloat);
            if not bSinStock then
              MoverStock(sProducto, nSign * D.FieldByName('Cantidad').AsFloat);
          end;
          D.Next;
        end;
      end;
      VolverA(D, sFirst);
    finally
      D.EnableControls;
    end;
  finally
    Stored.Free;
  end;
end;

function VerificarStock(sArgs: String): String;
var
  D, Stored: TDataSet;
  sFirst, sProducto: String;
  fAvailable: Double;
begin
  Result := '';
  D := ClientDataSetDetalles;
  Stored := LineasGuardadas(GetArg(sArgs, 'Tabla'), GetArg(sArgs, 'Clave'));
  try
    sFirst := PrimerCampo(D);
    D.DisableControls;
    try
      D.First;
      while not D.Eof do
      begin
        sProducto := D.FieldByName('ID_PRODUCTOS').AsString;
        if BuscarProducto(sProducto) and not Query.FieldByName('SinStock').AsBoolean then
        begin
          fAvailable := Query.FieldByName('Stock').AsFloat + CantidadGuardada(Stored, sProducto) -
                        D.FieldByName('Cantidad').AsFloat;
          if fAvailable < 0 then
            Result := Result + Format('%s %s => Unidades disponibles: %0.2f, Unidades necesitadas: %0.2f',
                                      [sProducto, D.FieldByName('Descripcion').AsString,
                                       D.FieldByName('Cantidad').AsFloat + fAvailable,
                                       D.FieldByName('Cantidad').AsFloat]) + #10;
        end;
        D.Next;
      end;
      VolverA(D, sFirst);
    finally
      D.EnableControls;
    end;
  finally
    Stored.Free;
  end;
  if Result = '' then
    Result := vxLocalize('Hay disponibilidad para todos los conceptos.');
  vxMsg(Result, -1, 0);
end;

{ --- entry functions ---------------------------------------------------------------------------- }

function FormShow(sArgs: String): Variant;
begin
  Result := 0;
end;

function FormCloseQuery(sArgs: String): Boolean;
begin
  { The header keeps three VAT groups: a fourth rate would be taxed at another's rate. }
  if (ClientDataSetMaster.Tag <> 3) and (TiposIVA > MaxTiposIVA) then
  begin
    vxMsg(vxLocalize(sMasTiposIVA), -1, 0);
    Result := False;
    Exit;
  end;
  Result := True;
  if EsProgramada then
    Exit;
  AvisarPlazos(sArgs);
  Result := ProcesarStock(sArgs);
end;

function DataChange(sArgs: String): Variant;
var
  sDataSet, sField: String;
  M: TDataSet;
begin
  Result := 0;
  if bUpdating then
    Exit;
  bUpdating := True;
  try
    sDataSet := GetArg(sArgs, 'DataSet');
    sField := GetArg(sArgs, 'Field');
    M := ClientDataSetMaster;
    if sDataSet = 'ClientDataSetDetalles' then
    begin
      if (sField = 'Cantidad') or (sField = 'Precio') or (sField = 'Importe') or (sField = 'IVA') or
         (sField = 'Descuento') then
        CalcularPrecios(sField)
      else if (sField = 'Descripcion') or (sField = 'ID_PRODUCTOS') then
        ProductosChange(sField);
    end
    else if sDataSet = 'ClientDataSetMaster' then
    begin
      if (sField = 'ID_CLIENTES') or (sField = 'ID_PROVEEDORES') or (sField = 'Nombre') then
        ID_PartnerChange(sField)
      else if (sField = 'Descuento') or (sField = 'ConIRPF') or (sField = 'IRPF') or (sField = 'ConRE') then
        CalcularPrecios('')
      else if sField = 'TotalEntrega' then
      begin
        EditDataSet(M);
        M.FieldByName('TotalCambio').AsFloat := vxRound(M.FieldByName('TotalEntrega').AsFloat - M.FieldByName('TOTAL').AsFloat);
      end
      else if sField = 'SinIVA' then
      begin
        SinIVA;
        CalcularPrecios('');
      end
      else if sField = 'Tarifa' then
      begin
        AplicarTarifa;
        CalcularPrecios('');
      end
      else if sField = 'ID_FORMAS_PAGO' then
        CalcularPlazos
      else if sField = 'Pagado' then
        DocumentoPagado
      else if sField = 'ID_COMERCIALES' then
        AsignarComision;
    end
    else if sDataSet = 'ClientDataSetPlazos' then
    begin
      if sField = 'Pagado' then
        PlazoPagado;
    end;
  finally
    bUpdating := False;
  end;
end;

{ --- pickers ------------------------------------------------------------------------------------ }

procedure TVxDBFormListProductosCloseQuery(Sender: TObject; var CanClose: Boolean);
var
  D: TDataSet;
begin
  if TForm(Sender).ModalResult <> mrOk then
    Exit;
  D := ClientDataSetDetalles;
  if D.IsEmpty then
    D.Append
  else
    EditDataSet(D);
  D.FieldByName('ID_PRODUCTOS').AsString := vxGetCurrentValue(TForm(Sender), 'ID_PRODUCTOS');
end;

procedure TVxDBFormListClientesCloseQuery(Sender: TObject; var CanClose: Boolean);
begin
  if TForm(Sender).ModalResult <> mrOk then
    Exit;
  EditDataSet(ClientDataSetMaster);
  ClientDataSetMaster.FieldByName('ID_CLIENTES').AsString := vxGetCurrentValue(TForm(Sender), 'ID_CLIENTES');
end;

procedure TVxDBFormListProveedoresCloseQuery(Sender: TObject; var CanClose: Boolean);
begin
  if TForm(Sender).ModalResult <> mrOk then
    Exit;
  EditDataSet(ClientDataSetMaster);
  ClientDataSetMaster.FieldByName('ID_PROVEEDORES').AsString := vxGetCurrentValue(TForm(Sender), 'ID_PROVEEDORES');
end;

procedure SeleccionarProducto(sArgs: String);
var
  F: TForm;
begin
  F := TVxDBFormListProductos.Create(vxGetActiveForm);
  F.Parent := vxGetActiveForm;
  F.OnCloseQuery := TVxDBFormListProductosCloseQuery;
  F.Show;
end;

procedure SeleccionarTercero(sArgs: String);
var
  F: TForm;
begin
  if Trim(sArgs) = 'ID_CLIENTES' then
  begin
    F := TVxDBFormListClientes.Create(vxGetActiveForm);
    F.Parent := vxGetActiveForm;
    F.OnCloseQuery := TVxDBFormListClientesCloseQuery;
  end
  else
  begin
    F := TVxDBFormListProveedores.Create(vxGetActiveForm);
    F.Parent := vxGetActiveForm;
    F.OnCloseQuery := TVxDBFormListProveedoresCloseQuery;
  end;
  F.Show;
end;

begin
end.
