program Formatting;
uses SysUtils;
var
  units, d: Double;
begin
  {fpc-init}
  WriteLn(Format('%d unidades', [12]));
  WriteLn(Format('%s %s => Unidades disponibles: %0.2f, Unidades necesitadas: %0.2f', ['P001', 'Tornillo', 3.0, 5.0]));
  WriteLn(Format('[%5d] [%-5d] [%.3d] [%x] [%X]', [42, 42, 7, 255, 255]));
  WriteLn(Format('[%8.2f] [%-8.2f] [%.0f] [%f]', [3.14159, 2.5, 2.5, 1.0]));
  WriteLn(Format('[%s] [%10s] [%-10s] [%%]', ['a', 'der', 'izq']));
  WriteLn(Format('Plazo %s de %s', ['1', 'F-0001']));
  WriteLn(Format('%n', [1234567.891]));
  WriteLn(Format('%e', [12345.678]));
  WriteLn(Format('%g', [0.5]));
  WriteLn(FormatFloat('#,##0.00', 1234567.891));
  // Through a Double: Free Pascal would keep a literal in 80-bit precision.
  d := 2.675;
  WriteLn(FormatFloat('0.00', d));
  d := 1.005;
  WriteLn(FormatFloat('0.00', d));
  WriteLn(FormatFloat('#0.##', 33.3333));
  WriteLn(FormatFloat('#0.##', 100));
  WriteLn(FormatFloat('0.000', -0.0005));
  WriteLn(FormatFloat('#,##0.00 €', 99.5));
  WriteLn(FormatFloat('0.00;(0.00);cero', -12.5));
  WriteLn(FormatFloat('0.00;(0.00);cero', 0));
  WriteLn(FormatFloat('00000', 42));
  units := 100 / 3;
  WriteLn(FormatFloat('#0.##', units));
  WriteLn(FloatToStr(StrToFloat(FormatFloat('#0.##', units)) * 3));
  WriteLn(FloatToStr(1 / 3));
  WriteLn(FloatToStr(0.1 + 0.2));
  WriteLn(FloatToStr(123456789012.5));
  WriteLn(FloatToStr(-0.000125));
end.
