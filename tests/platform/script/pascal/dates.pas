program Dates;
uses SysUtils, DateUtils;
var
  d: TDateTime;
  y, m, dd: Word;
  i: Integer;
begin
  {fpc-init}
  d := EncodeDate(2024, 1, 31);
  WriteLn(FormatDateTime('dd/mm/yyyy', d));
  WriteLn(FormatDateTime('yyyy-mm-dd', d + 30));
  DecodeDate(d + 29, y, m, dd);
  WriteLn(IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(dd));
  WriteLn(IntToStr(DaysInAMonth(2024, 2)) + ' ' + IntToStr(DaysInAMonth(2023, 2)) + ' ' + IntToStr(DaysInAMonth(2024, 4)));
  WriteLn(FormatDateTime('yy', d) + ' ' + FormatDateTime('d/m/yy', d));
  WriteLn(IntToStr(Trunc(EncodeDate(2000, 1, 1))));
  WriteLn(IntToStr(DayOfWeek(d)));
  WriteLn(DateToStr(EncodeDate(2025, 12, 5)));
  d := EncodeDate(2024, 1, 20);
  // move forward to day 5 of a following month, as the instalment rule does
  for i := 1 to 40 do
  begin
    DecodeDate(d, y, m, dd);
    if dd = 5 then Break;
    d := d + 1;
  end;
  WriteLn(FormatDateTime('dd/mm/yyyy', d));
  if IsLeapYear(2024) and not IsLeapYear(1900) then WriteLn('leap ok');
  WriteLn(FormatDateTime('dd/mm/yyyy', IncMonth(EncodeDate(2024, 1, 31), 1)));
end.
