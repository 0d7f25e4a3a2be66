{ Document script 'f.fs'. Placeholder until the document script is written: it defines no
  functions, so a call from a document form finds nothing to run. }
begin
end.
