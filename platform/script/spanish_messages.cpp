// The engine's messages in Spanish, for what the user is shown (see spanish_messages.h).
#include "platform/script/spanish_messages.h"

#include <QHash>
#include <QRegularExpression>

#include <vector>

namespace vx::script {

namespace {

// A token as the engine names it ("identifier 'x'", "';'", "end of text"), in Spanish.
QString SpanishToken(const QString& token) {
    static const QRegularExpression identifier(QStringLiteral("^identifier '(.*)'$"));
    // The capture is greedy and runs to the last quote: the token ''' (a quote between quotes)
    // yields the single character ', shown as «'». A token such as "identifier 'x'" does not begin
    // with a quote, so the two patterns never claim the same text.
    static const QRegularExpression quoted(QStringLiteral("^'(.*)'$"));
    if (const auto m = identifier.match(token); m.hasMatch()) {
        return QStringLiteral("el identificador «%1»").arg(m.captured(1));
    }
    if (const auto m = quoted.match(token); m.hasMatch()) {
        return QStringLiteral("«%1»").arg(m.captured(1));
    }
    // Looked up by exact, case-sensitive text, hence both spellings of identifier. The values
    // carry their article because they are dropped into the middle of a sentence: "Statement
    // expected" becomes "se esperaba una instrucción".
    static const QHash<QString, QString> names = {
        {QStringLiteral("end of text"), QStringLiteral("el final del texto")},
        {QStringLiteral("identifier"), QStringLiteral("un identificador")},
        {QStringLiteral("Identifier"), QStringLiteral("un identificador")},
        {QStringLiteral("Expression"), QStringLiteral("una expresión")},
        {QStringLiteral("Statement"), QStringLiteral("una instrucción")},
        {QStringLiteral("integer constant"), QStringLiteral("un número entero")},
        {QStringLiteral("real constant"), QStringLiteral("un número real")},
        {QStringLiteral("string constant"), QStringLiteral("un texto")},
    };
    // An unlisted token comes back unchanged. Fill relies on this, since it also passes line and
    // column numbers through here: "12" is in neither pattern nor table and stays "12".
    return names.value(token, token);
}

// One message form and its translation. SpanishMessage matches the pattern, then Fill builds the
// sentence from that match, so the placeholder numbers must agree with the pattern's capture
// groups, though their order may differ: "Unknown member 'Add' of class TList" becomes "la clase
// «TList» no tiene el miembro «Add»".
struct Rule {
    QRegularExpression pattern;
    // %1 ... %9: the captures; one written «%n» stands as captured, a bare %n is a token put in Spanish.
    QString spanish;
};

// The pattern is a regular expression, so literal parentheses are written with a doubled
// backslash, as in the rule for "List index out of bounds"; unescaped ones would open a capture
// group and shift the numbers used in the sentence.
Rule R(const char* pattern, const char* spanish) {
    // The anchors make a rule fit the whole message or nothing. They are joined on without a
    // group, so a top-level | in a pattern would leave one anchor on each alternative. The dot
    // option lets a capture span line breaks. Decoding as UTF-8 matters for the sentence: « must
    // become one character for the test in Fill.
    return {QRegularExpression(QLatin1Char('^') + QString::fromUtf8(pattern) + QLatin1Char('$'),
                               QRegularExpression::DotMatchesEverythingOption),
            QString::fromUtf8(spanish)};
}

// In one pass, so that a capture holding "%2" is never filled in again.
QString Fill(const QString& spanish, const QRegularExpressionMatch& m) {
    QString out;
    for (qsizetype i = 0; i < spanish.size(); ++i) {
        const QChar c = spanish.at(i);
        // A placeholder is % and exactly one digit, so "%10" reads as %1 followed by a 0. A % at
        // the very end, or before anything but a digit, is copied as it stands; the bound is
        // tested before at(i + 1) is read.
        if (c == QLatin1Char('%') && i + 1 < spanish.size() && spanish.at(i + 1).isDigit()) {
            // %0 would give the whole message, and a number above the pattern's groups an empty
            // string; neither raises an error.
            const int n = spanish.at(i + 1).digitValue();
            // Looks at the template, not at out, so a « that came in with an earlier capture has
            // no effect.
            const bool raw = i > 0 && spanish.at(i - 1) == QChar(0x00AB);
            // Raw names must skip the token table: with «%1», "Unknown identifier 'Expression'"
            // keeps «Expression», where a bare %1 would give "una expresión". The bare form suits
            // captures that are tokens: in "';' expected but identifier 'x' found" the first gives
            // «;» and the second "el identificador «x»".
            out += raw ? m.captured(n) : SpanishToken(m.captured(n));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

// The most particular first: the general "... expected but ... found" comes last.
const std::vector<Rule>& Rules() {
    // The first match wins, so place matters wherever two patterns fit one message. "A connection
    // is expected" also fits the general "(.*) expected", which would give "se esperaba A
    // connection is"; its own rule is reached first. A new message of either general form that
    // needs its own wording goes above those two rules. Patterns the anchors keep apart, such as
    // "Variable required" and "Variable required for a var parameter of '(.*)'", can stand in
    // either order.
    static const std::vector<Rule> rules = {
        // compiling
        R("(.*) expected for (.*) at (\\d+):(\\d+) but (.*) found",
          "se esperaba %1 para cerrar %2 de la línea %3, columna %4, y se ha encontrado %5"),
        R("'except' or 'finally' expected for 'try' at (\\d+):(\\d+) but (.*) found",
          "se esperaba «except» o «finally» para el «try» de la línea %1, columna %2, y se ha encontrado %3"),
        R("'to' or 'downto' expected but (.*) found", "se esperaba «to» o «downto» y se ha encontrado %1"),
        R("Declaration or 'begin' expected but (.*) found",
          "se esperaba una declaración o «begin» y se ha encontrado %1"),
        R("End of declaration expected but (.*) found", "se esperaba el final de la declaración y se ha encontrado %1"),
        R("Exception class expected but '(.*)' found", "se esperaba una clase de excepción y se ha encontrado «%1»"),
        R("Object expected before '(.*)' but (.*) found",
          "se esperaba un objeto antes de «%1» y se ha encontrado «%2»"),
        R("'procedure' or 'function' expected", "se esperaba «procedure» o «function»"),
        R("Constant expression expected", "se esperaba una expresión constante"),
        R("One argument expected", "se esperaba un argumento"),
        R("Index expected", "se esperaba un índice"),
        R("Hexadecimal digits expected", "se esperaban cifras hexadecimales"),
        R("Class name expected after (.*)", "se esperaba un nombre de clase después de %1"),
        R("Ordinal variable of an integer or Char type expected in '(.*)'",
          "se esperaba una variable ordinal de tipo entero o Char en «%1»"),
        R("Set expected after 'in'", "se esperaba un conjunto después de «in»"),
        R("An exception object is expected after 'raise'", "se esperaba un objeto de excepción después de «raise»"),
        R("A procedure is expected for event '(.*)'", "se esperaba un procedimiento para el evento «%1»"),
        R("A connection is expected", "se esperaba una conexión"),
        R("A single character is expected", "se esperaba un solo carácter"),
        R("A character is expected, not '(.*)'", "se esperaba un carácter y no «%1»"),
        R("A character is expected", "se esperaba un carácter"),
        R("Unknown identifier '(.*)'", "identificador desconocido «%1»"),
        R("Duplicate identifier '(.*)'", "identificador repetido «%1»"),
        R("Unknown type '(.*)'", "tipo desconocido «%1»"),
        R("Unknown ancestor class '(.*)'", "clase de origen desconocida «%1»"),
        R("Unknown member '(.*)' of class (.*)", "la clase «%2» no tiene el miembro «%1»"),
        R("Not enough actual parameters for '(.*)'", "faltan parámetros en la llamada a «%1»"),
        R("Too many actual parameters for '(.*)'", "sobran parámetros en la llamada a «%1»"),
        R("Too many parameters", "demasiados parámetros"),
        R("Variable required for a var parameter of '(.*)'", "hace falta una variable para un parámetro var de «%1»"),
        R("Variable required", "hace falta una variable"),
        R("Parameter '(.*)' needs a default value", "el parámetro «%1» necesita un valor por defecto"),
        R("A var parameter cannot have a default value", "un parámetro var no puede tener valor por defecto"),
        R("A default value needs a single parameter", "un valor por defecto es para un solo parámetro"),
        R("A procedure has no result type", "un procedimiento no tiene tipo de resultado"),
        R("A procedure can only be assigned to an event", "un procedimiento solo se puede asignar a un evento"),
        R("Only one variable can be initialized", "solo se puede dar valor inicial a una variable a la vez"),
        R("Declaration of '(.*)' differs from its forward declaration",
          "la declaración de «%1» no coincide con su declaración anticipada"),
        R("Forward declaration '(.*)' has no body", "la declaración anticipada «%1» no tiene cuerpo"),
        R("Illegal counter variable '(.*)'", "«%1» no puede ser la variable de un bucle for"),
        R("Cannot assign to const parameter '(.*)'", "no se puede asignar al parámetro constante «%1»"),
        R("Cannot assign to method '(.*)'", "no se puede asignar al método «%1»"),
        R("Cannot assign to '(.*)'", "no se puede asignar a «%1»"),
        R("Left side cannot be assigned to", "no se puede asignar a la parte izquierda"),
        R("'Break' outside a loop", "«Break» fuera de un bucle"),
        R("'Continue' outside a loop", "«Continue» fuera de un bucle"),
        R("Exit with a value outside a function", "«Exit» con un valor fuera de una función"),
        R("'(.*)' is not a procedure or function", "«%1» no es un procedimiento ni una función"),
        R("'(.*)' is a property, not a method", "«%1» es una propiedad y no un método"),
        R("'(.*)' needs an object of class (.*)", "«%1» necesita un objeto de la clase «%2»"),
        R("'(.*)' is not a dataset class", "«%1» no es una clase de conjunto de datos"),
        R("Type declarations are not supported", "no se admiten declaraciones de tipos"),
        R("Labels are not supported", "no se admiten etiquetas"),
        R("Array types are not supported", "no se admiten tipos de matriz"),
        R("Sized strings are not supported", "no se admiten textos de longitud fija"),
        R("Methods of script classes are not supported", "no se admiten métodos de clases del script"),
        R("Nested routines are not supported", "no se admiten rutinas anidadas"),
        R("Pointers are not supported", "no se admiten punteros"),
        R("Calling a function result is not supported", "no se admite llamar al resultado de una función"),
        R("Type (.*) is not supported", "no se admite el tipo %1"),
        R("'(.*)' is not supported", "no se admite «%1»"),
        R("Nesting too deep", "demasiados niveles de anidamiento"),
        R("Expression too long", "expresión demasiado larga"),
        R("Unterminated comment", "comentario sin cerrar"),
        R("Unterminated string", "texto sin cerrar"),
        R("Integer constant too large", "número entero demasiado grande"),
        R("Invalid number", "número no válido"),
        R("Invalid character code", "código de carácter no válido"),
        R("Unexpected character '(.*)'", "carácter inesperado «%1»"),
        // running
        R("Stack overflow", "desbordamiento de pila: demasiadas llamadas anidadas"),
        R("Too many local variables", "demasiadas variables locales"),
        R("Out of memory", "memoria insuficiente"),
        R("Division by zero", "división por cero"),
        R("Floating point division by zero", "división por cero"),
        R("Invalid floating point operation", "operación de coma flotante no válida"),
        R("Range check error", "valor fuera de rango"),
        R("Operation aborted", "operación cancelada"),
        R("Invalid operands for (.*): (.*) and (.*)", "operandos no válidos para %1: «%2» y «%3»"),
        R("Invalid operand for (.*): (.*)", "operando no válido para %1: «%2»"),
        R("Invalid comparison: (.*) and (.*)", "comparación no válida entre «%1» y «%2»"),
        R("Invalid expression", "expresión no válida"),
        R("Invalid class typecast: (.*) is not (.*)", "conversión de clase no válida: «%1» no es «%2»"),
        R("Incompatible types: '(.*)' and '(.*)'", "tipos incompatibles: «%1» y «%2»"),
        R("Could not convert variant of type \\((.*)\\) into type \\((.*)\\)",
          "no se puede convertir un valor de tipo «%1» en el tipo «%2»"),
        R("Access to a nil object \\('(.*)'\\)", "acceso a un objeto que no existe (nil) al pedir «%1»"),
        R("Access to a freed object \\('(.*)'\\)", "acceso a un objeto ya liberado al pedir «%1»"),
        R("Property '(.*)' has no index", "la propiedad «%1» no tiene índice"),
        R("Property '(.*)' needs (\\d+) index value\\(s\\)", "la propiedad «%1» necesita %2 índice(s)"),
        R("Property '(.*)' cannot be read", "la propiedad «%1» no se puede leer"),
        R("Property '(.*)' is read-only", "la propiedad «%1» es de solo lectura"),
        R("Class (.*) has no default property", "la clase «%1» no tiene propiedad por defecto"),
        R("String index (.*) out of range", "la posición «%1» está fuera del texto"),
        R("A string takes one index", "un texto lleva un solo índice"),
        R("List index out of bounds \\((.*)\\)", "índice de lista fuera de los límites (%1)"),
        R("Set range too large", "rango de conjunto demasiado grande"),
        R("Invalid set range", "rango de conjunto no válido"),
        R("No exception to raise again", "no hay ninguna excepción que volver a lanzar"),
        R("Objects of class (.*) cannot be created by scripts", "un script no puede crear objetos de la clase «%1»"),
        R("The script was stopped", "se ha detenido el script"),
        R("The script of handler '(.*)' is no longer loaded", "el script del evento «%1» ya no está cargado"),
        R("A running script cannot be recompiled", "no se puede compilar de nuevo un script que está en marcha"),
        R("A running script cannot be cleared", "no se puede vaciar un script que está en marcha"),
        R("The dataset no longer exists", "el conjunto de datos ya no existe"),
        R("The dataset is not a query", "el conjunto de datos no es una consulta"),
        R("A (.*) cannot be stored in a field", "un valor «%1» no se puede guardar en un campo"),
        R("Field '(.*)' not found", "no existe el campo «%1»"),
        R("Parameter '(.*)' not found", "no existe el parámetro «%1»"),
        R("The data classes are not registered", "las clases de datos no están registradas"),
        R("Ord needs a single character", "Ord necesita un solo carácter"),
        R("Format needs an array of arguments", "Format necesita una lista de argumentos"),
        R("Invalid argument of type (.*) for Format", "argumento de tipo «%1» no válido para Format"),
        R("Format '(.*)' invalid or incompatible with argument",
          "el formato «%1» no es válido o no corresponde a su argumento"),
        R("'(.*)' is not an ordinal value", "«%1» no es un valor ordinal"),
        R("'(.*)' is not a valid integer value", "«%1» no es un número entero válido"),
        R("'(.*)' is not a valid floating point value", "«%1» no es un número válido"),
        R("'(.*)' is not a valid date and time", "«%1» no es una fecha y hora válida"),
        R("'(.*)' is not a valid date", "«%1» no es una fecha válida"),
        R("'(.*)' is not a valid time", "«%1» no es una hora válida"),
        R("Invalid argument to date encode", "fecha no válida"),
        R("Invalid argument to time encode", "hora no válida"),
        // the general forms
        R("(.*) expected but (.*) found", "se esperaba %1 y se ha encontrado %2"),
        R("(.*) expected", "se esperaba %1"),
    };
    return rules;
}

}  // namespace

// Takes the position off the end, translates the rest and puts the position back in Spanish:
// "Division by zero: 4:7" becomes "división por cero (línea 4, columna 7)". Recognition rests on
// the exact English wording, so a message reworded in the engine must be changed in Rules too, or
// it may reach the user in English.
QString SpanishMessage(const QString& text) {
    // The greedy first group makes the last position the one taken: "Variable required: 3:5: 10:2"
    // splits into "Variable required: 3:5", 10 and 2. Positions inside a message, as in "for
    // 'begin' at 3:5 but", do not count, since the digits must end the text.
    static const QRegularExpression position(QStringLiteral("^(.*): (\\d+):(\\d+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QString message = text;
    // Stays empty when the text has no position, so both returns can append it without a test.
    QString where;
    // With two positions the inner part goes through this function first; each round takes one
    // position off, which ends the recursion. "Variable required: 3:5: 10:2" first gives "hace
    // falta una variable (línea 3, columna 5)"; being Spanish, that fits no rule below and leaves
    // by the last return with " (línea 10, columna 2)" added.
    if (const auto m = position.match(text); m.hasMatch()) {
        // A compile error met while running carries its own position before the run's.
        message = m.captured(1).contains(position) ? SpanishMessage(m.captured(1)) : m.captured(1);
        where = QStringLiteral(" (línea %1, columna %2)").arg(m.captured(2), m.captured(3));
    }
    // The position has to be gone by now: with ": 4:7" still at the end, the anchored "Division by
    // zero" would not match.
    for (const Rule& r : Rules()) {
        // Where a separator occurs more than once, the greedy captures split at the last: "Invalid
        // comparison: A and B and C" gives «A and B» and «C».
        if (const QRegularExpressionMatch m = r.pattern.match(message); m.hasMatch()) {
            return Fill(r.spanish, m) + where;
        }
    }
    // A message without a rule keeps its wording and still gets the Spanish position: "Foo: 4:7"
    // gives "Foo (línea 4, columna 7)". An empty text fits no rule and comes back empty.
    return message + where;
}

}  // namespace vx::script
