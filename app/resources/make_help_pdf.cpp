// Build tool: renders the user guide, written in Markdown, as the delivered Ayuda.pdf.
//   make_help_pdf <Ayuda.md> <Ayuda.pdf>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_help_pdf <guide.md> <out.pdf>\n");
        return 2;
    }
    // Fonts are needed, a screen is not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "make_help_pdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString out = QString::fromLocal8Bit(argv[2]);
    const QString part = out + QStringLiteral(".part");
    {
        QPdfWriter writer(part);
        writer.setTitle(QStringLiteral("Ayuda de Talvoran"));
        writer.setCreator(QStringLiteral("Talvoran"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                         QPageLayout::Millimeter));
        QTextDocument doc;
        doc.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        doc.setMarkdown(QString::fromUtf8(in.readAll()));
        // Without a page size of its own the document is laid out on the writer's pages with margins of
        // two centimetres, and the pages are numbered.
        doc.print(&writer);
    }
    QFile::remove(out);
    if (!QFile::rename(part, out)) {
        std::fprintf(stderr, "make_help_pdf: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
