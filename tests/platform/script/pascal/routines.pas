program Routines;
uses SysUtils;

var
  counter: Integer;
  total: Double = 1.5;

function Add(a: Integer; b: Integer = 10; c: Integer = 100): Integer;
begin
  Result := a + b + c;
end;

procedure Swap(var a, b: Integer);
var
  t: Integer;
begin
  t := a;
  a := b;
  b := t;
end;

procedure Bump(var n: Integer; const by: Integer = 1);
begin
  n := n + by;
  counter := counter + 1;
end;

function Greet(const name: string; polite: Boolean = True): string;
begin
  if polite then
    Greet := 'Buenos días, ' + name
  else
    Greet := 'Hola ' + name;
end;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then
    Result := 1
  else
    Result := n * Fact(n - 1);
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then
  begin
    Result := n;
    Exit;
  end;
  Result := Fib(n - 1) + Fib(n - 2);
end;

function Ack(m, n: Integer): Integer;
begin
  if m = 0 then Result := n + 1
  else if n = 0 then Result := Ack(m - 1, 1)
  else Result := Ack(m - 1, Ack(m, n - 1));
end;

function IsEven(n: Integer): Boolean; forward;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

function FirstNegative(a, b, c: Integer): Integer;
begin
  Result := 0;
  if a < 0 then Exit(a);
  if b < 0 then Exit(b);
  if c < 0 then Exit(c);
end;

procedure Twice(var x: Integer);
begin
  Bump(x);
  Bump(x, 2);
end;

function Scale(x: Double; f: Double = 2): Double;
begin
  Result := x * f;
end;

const
  Base = 40;
  Label1 = 'total';

var
  x, y: Integer;
begin
  {fpc-init}
  WriteLn(IntToStr(Add(1)) + ' ' + IntToStr(Add(1, 2)) + ' ' + IntToStr(Add(1, 2, 3)));
  x := 1; y := 2;
  Swap(x, y);
  WriteLn(IntToStr(x) + ' ' + IntToStr(y));
  counter := 0;
  Twice(x);
  WriteLn(IntToStr(x) + ' ' + IntToStr(counter));
  WriteLn(Greet('Ana') + ' / ' + Greet('Luis', False));
  WriteLn(IntToStr(Fact(20)));
  WriteLn(IntToStr(Fib(20)));
  WriteLn(IntToStr(Ack(2, 3)));
  if IsEven(10) and IsOdd(7) then WriteLn('parity ok');
  WriteLn(IntToStr(FirstNegative(1, -2, -3)) + ' ' + IntToStr(FirstNegative(1, 2, 3)));
  WriteLn(FloatToStr(Scale(1.25)) + ' ' + FloatToStr(Scale(1.25, 4)) + ' ' + FloatToStr(total));
  WriteLn(Label1 + '=' + IntToStr(Base + 2));
end.
