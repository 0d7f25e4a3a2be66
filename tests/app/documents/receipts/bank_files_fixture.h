// What the bank-file tests share: receipts, files in a scratch folder, and the peers that read them
// (xmllint with the pain.008.001.02 schema, lxml XPath, python-stdnum, the Norma 58 oracle).
#pragma once

#include "app/documents/receipts/bank_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vx::test {

struct PeerRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline PeerRun RunPeer(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    PeerRun r;
    if (!p.waitForFinished(60000)) {
        r.err = QStringLiteral("timed out");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QString Python() { return QStringLiteral("/usr/bin/python3"); }

inline QString SepaSchema() { return QStringLiteral(VX_SHARED_DIR "/conformance/sepa/pain.008.001.02.xsd"); }

// xmllint's verdict on the file against the schema.
inline PeerRun XmlLint(const QString& file) {
    return RunPeer(QStringLiteral("xmllint"),
                   {QStringLiteral("--noout"), QStringLiteral("--schema"), SepaSchema(), file});
}

// The bank intake's checks of a message beyond the schema (sepa_oracle.py): exit code 0 when sound,
// the fault in err otherwise.
// Given several files, also that none repeats a message or block identifier of an earlier one.
inline PeerRun SepaOracle(const QStringList& files) {
    return RunPeer(Python(),
                   QStringList{QStringLiteral(VX_SOURCE_DIR "/tests/app/documents/receipts/sepa_oracle.py")} + files);
}
inline PeerRun SepaOracle(const QString& file) { return SepaOracle(QStringList{file}); }

// The texts of the nodes an XPath finds (prefix p bound to the message namespace), joined by "|".
inline QString XPath(const QString& file, const QString& expr) {
    const PeerRun r = RunPeer(
        Python(), {QStringLiteral("-c"),
                   QStringLiteral("import sys\nfrom lxml import etree\n"
                                  "t = etree.parse(sys.argv[1])\n"
                                  "ns = {'p': 'urn:iso:std:iso:20022:tech:xsd:pain.008.001.02'}\n"
                                  "r = t.xpath(sys.argv[2], namespaces=ns)\n"
                                  "if not isinstance(r, list): r = [r]\n"
                                  "print('|'.join(x if isinstance(x, str) else "
                                  "(str(x) if isinstance(x, float) else (x.text or '')) for x in r), end='')\n"),
                   file, expr});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// python-stdnum's answer for a module's is_valid (stdnum.iban, stdnum.eu.at_02, stdnum.es.ccc).
inline bool StdnumValid(const QString& module, const QString& value) {
    const PeerRun r = RunPeer(Python(), {QStringLiteral("-c"),
                                         QStringLiteral("import sys, importlib\n"
                                                        "m = importlib.import_module(sys.argv[1])\n"
                                                        "print(m.is_valid(sys.argv[2]), end='')\n"),
                                         module, value});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out == QLatin1String("True");
}

inline TReceiptRow Receipt(const QString& numero, const QDate& due, double importe, const QString& concepto = {}) {
    TReceiptRow r;
    r.Numero = numero;
    r.ID_CLIENTES = QStringLiteral("000012");
    r.Nombre = QStringLiteral("Ferretería Ruiz S.L.");
    r.NumeroCuenta = QStringLiteral("2100-0418-45-0200051332");
    r.BIC = QStringLiteral("CAIXESBBXXX");
    r.Nombre_1 = QStringLiteral("Ferretería Ruiz S.L.");
    r.NumeroCuenta_1 = QStringLiteral("21000418450200051332");
    r.PaisCodigo = QStringLiteral("ES");
    r.Fecha_1 = due;
    r.Concepto = concepto.isEmpty() ? QStringLiteral("Vencimiento 1") : concepto;
    r.Importe = importe;
    return r;
}

inline TSEPAInput SepaInput(const QString& schema = QStringLiteral("COR1"),
                            const QString& seq = QStringLiteral("OOFF")) {
    TSEPAInput in;
    in.sPresentador = QStringLiteral("Talleres Muñoz S.A.");
    in.sPresentadorNIF = QStringLiteral("B12345678");
    in.sPresentadorSufijo = QStringLiteral("000");
    in.sCCC = QStringLiteral("0049 1500 05 1234567892");
    in.dFecha = QDate(2016, 4, 8);
    in.sSeqTp = seq;
    in.sSchema = schema;
    in.sPaisCodigo = QStringLiteral("ES");
    in.sBIC = QStringLiteral("BSCHESMMXXX");
    in.dtNow = QDateTime(QDate(2016, 4, 11), QTime(10, 20, 30));
    return in;
}

class BankFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

}  // namespace vx::test
