{ Conversion script: the conversion window calls GenerarArchivos once the user has marked the
  origin documents (ADOQueryFromMaster rows with Traspasado set), with QueryOrigen on the origin
  type and QueryDestino on the destination type. The argument is '1' when the new documents are to
  name their origin documents, else '0'. The program does the conversion itself, in one
  transaction: new numbers, header, lines and instalments copied, stock carried over, origins marked
  converted. }

function GenerarArchivos(sIncluirOrigen: String): String;
begin
  vxTraspasarDocumentos(sIncluirOrigen);
  Result := '';
end;
