program StringListDemo;
uses SysUtils, Classes;
var
  sl: TStringList;
  i: Integer;
begin
  {fpc-init}
  sl := TStringList.Create;
  try
    sl.CommaText := 'DataSet=ClientDataSetDetalles, Field=Cantidad' + #10;
    WriteLn(IntToStr(sl.Count));
    WriteLn(sl.Values['DataSet'] + '|' + sl.Values['Field'] + '|' + sl.Values['Nada'] + '|');
    sl.CommaText := 'Tabla=FACTURAS, Clave=NULL';
    WriteLn(sl.Values['Tabla'] + ' ' + sl.Values['Clave']);
    sl.Clear;
    sl.Add('uno');
    sl.Add('dos');
    sl.Add('tres cuatro');
    WriteLn(IntToStr(sl.Count) + ' ' + sl[1] + ' ' + sl.Strings[2]);
    WriteLn(sl.CommaText);
    WriteLn(IntToStr(sl.IndexOf('DOS')) + ' ' + IntToStr(sl.IndexOf('x')));
    sl.Delete(0);
    sl[0] := 'DOS';
    for i := 0 to sl.Count - 1 do WriteLn(IntToStr(i) + ':' + sl[i]);
    sl.Text := 'a' + #13#10 + 'b' + #10 + 'c';
    WriteLn(IntToStr(sl.Count) + ' ' + sl[2]);
    sl.Values['k'] := 'v';
    WriteLn(sl.Names[3] + '=' + sl.Values['k']);
  finally
    sl.Free;
  end;
end.
