{ Document script, earlier version: replaced by the current text in the next migration step. }
begin
end.
