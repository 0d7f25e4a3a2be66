{ Reference side of the formatting comparison: reads the case file named on the command line and
  writes one result line per case, using the Free Pascal run-time with Spanish settings.
  Build: fpc -Mdelphi format_oracle.pas. Values arrive as "$" + the 16 hex digits of the double's
  bits, so no decimal parsing stands between the two sides. }
program format_oracle;

{$mode delphi}{$H+}

uses
  SysUtils;

const
  ShortMonths: array[1..12] of string = ('ene', 'feb', 'mar', 'abr', 'may', 'jun',
    'jul', 'ago', 'sep', 'oct', 'nov', 'dic');
  LongMonths: array[1..12] of string = ('enero', 'febrero', 'marzo', 'abril', 'mayo', 'junio',
    'julio', 'agosto', 'septiembre', 'octubre', 'noviembre', 'diciembre');
  ShortDays: array[1..7] of string = ('dom', 'lun', 'mar', 'mié', 'jue', 'vie', 'sáb');
  LongDays: array[1..7] of string = ('domingo', 'lunes', 'martes', 'miércoles', 'jueves',
    'viernes', 'sábado');

type
  TFields = array of string;

function SplitTabs(const S: string): TFields;
var
  I, Start, N: Integer;
begin
  N := 0;
  SetLength(Result, 0);
  Start := 1;
  for I := 1 to Length(S) + 1 do
    if (I > Length(S)) or (S[I] = #9) then
    begin
      Inc(N);
      SetLength(Result, N);
      Result[N - 1] := Copy(S, Start, I - Start);
      Start := I + 1;
    end;
end;

function BitsToDouble(const S: string): Double;
var
  Bits: QWord;
  Code: Integer;
begin
  Val(S, Bits, Code);
  if Code <> 0 then
    raise Exception.Create('bad value ' + S);
  Move(Bits, Result, SizeOf(Result));
end;

function FloatKind(const S: string): TFloatFormat;
begin
  case S[1] of
    'g': Result := ffGeneral;
    'e': Result := ffExponent;
    'f': Result := ffFixed;
    'n': Result := ffNumber;
  else
    Result := ffCurrency;
  end;
end;

function RunFormat(const F: TFields): string;
var
  Args: array of TVarRec;
  Ints: array of Int64;
  Floats: array of Extended;
  Strs: array of AnsiString;
  I, K, Code: Integer;
  A: string;
  V: Int64;
begin
  K := Length(F) - 2;
  SetLength(Args, K);
  SetLength(Ints, K);
  SetLength(Floats, K);
  SetLength(Strs, K);
  for I := 0 to K - 1 do
  begin
    A := F[I + 2];
    case A[1] of
      'i':
        begin
          Val(Copy(A, 3, MaxInt), V, Code);
          Ints[I] := V;
          if (V >= Low(Integer)) and (V <= High(Integer)) then
          begin
            Args[I].VType := vtInteger;
            Args[I].VInteger := Integer(V);
          end
          else
          begin
            Args[I].VType := vtInt64;
            Args[I].VInt64 := @Ints[I];
          end;
        end;
      'f':
        begin
          Floats[I] := BitsToDouble(Copy(A, 3, MaxInt));
          Args[I].VType := vtExtended;
          Args[I].VExtended := @Floats[I];
        end;
    else
      begin
        Strs[I] := Copy(A, 3, MaxInt);
        Args[I].VType := vtAnsiString;
        Args[I].VAnsiString := Pointer(Strs[I]);
      end;
    end;
  end;
  Result := Format(F[1], Args);
end;

function RunCase(const F: TFields): string;
var
  Kind: string;
  D: TDateTime;
  X: Double;
  I64: Int64;
begin
  Kind := F[0];
  if Kind = 'FF' then
    Result := FormatFloat(F[1], BitsToDouble(F[2]))
  else if Kind = 'FS' then
    Result := FloatToStr(BitsToDouble(F[1]))
  else if Kind = 'FSF' then
    Result := FloatToStrF(BitsToDouble(F[4]), FloatKind(F[1]), StrToInt(F[2]), StrToInt(F[3]))
  else if Kind = 'FMT' then
    Result := RunFormat(F)
  else if Kind = 'DT' then
  begin
    D := EncodeDate(StrToInt(F[2]), StrToInt(F[3]), StrToInt(F[4])) +
      EncodeTime(StrToInt(F[5]), StrToInt(F[6]), StrToInt(F[7]), StrToInt(F[8]));
    Result := FormatDateTime(F[1], D);
  end
  else if Kind = 'DTR' then
    Result := FormatDateTime(F[1], BitsToDouble(F[2]))
  else if Kind = 'SF' then
  begin
    if TryStrToFloat(F[1], X) then
      Result := FloatToStr(X)
    else
      Result := 'ERR';
  end
  else if Kind = 'SI' then
  begin
    if TryStrToInt64(F[1], I64) then
      Result := IntToStr(I64)
    else
      Result := 'ERR';
  end
  else if Kind = 'SD' then
  begin
    if TryStrToDate(F[1], D) then
      Result := FormatDateTime('yyyy-mm-dd', D)
    else
      Result := 'ERR';
  end
  else
    Result := 'UNKNOWN CASE ' + Kind;
end;

var
  CaseFile: Text;
  Line, Output: string;
  I: Integer;
begin
  with DefaultFormatSettings do
  begin
    DecimalSeparator := ',';
    ThousandSeparator := '.';
    DateSeparator := '/';
    TimeSeparator := ':';
    ShortDateFormat := 'dd/mm/yyyy';
    LongDateFormat := 'dddd, d'' de ''mmmm'' de ''yyyy';
    ShortTimeFormat := 'hh:nn';
    LongTimeFormat := 'hh:nn:ss';
    TimeAMString := 'a. m.';
    TimePMString := 'p. m.';
    CurrencyString := '€';
    CurrencyFormat := 3;
    NegCurrFormat := 8;
    CurrencyDecimals := 2;
    for I := 1 to 12 do
    begin
      ShortMonthNames[I] := ShortMonths[I];
      LongMonthNames[I] := LongMonths[I];
    end;
    for I := 1 to 7 do
    begin
      ShortDayNames[I] := ShortDays[I];
      LongDayNames[I] := LongDays[I];
    end;
  end;
  Assign(CaseFile, ParamStr(1));
  Reset(CaseFile);
  while not Eof(CaseFile) do
  begin
    ReadLn(CaseFile, Line);
    try
      Output := '[' + RunCase(SplitTabs(Line)) + ']';
    except
      on E: Exception do
        Output := 'EXC';
    end;
    WriteLn(Output);
  end;
  Close(CaseFile);
end.
