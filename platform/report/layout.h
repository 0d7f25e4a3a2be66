// Lays a template's bands out into prepared pages (internal to the engine).
#pragma once

#include "platform/report/expressions.h"
#include "platform/report/report_model.h"

namespace vx::report {

class Report;

class Layout {
public:
    explicit Layout(Report& report);
    PreparedReport Run();

private:
    // A master band with the group headers before it, its detail bands and the footers after it.
    struct Block {
        std::vector<const TemplateBand*> headers;
        const TemplateBand* master = nullptr;
        std::vector<const TemplateBand*> details;
        std::vector<const TemplateBand*> footers;
    };
    // The rows an aggregate adds up: a group's rows of one dataset, or every row.
    struct Scope {
        QString dataset;
        const std::vector<int>* rows;
    };

    void BuildStructure();
    void NewPage();
    void FinishPage();
    void PrintBand(const TemplateBand& band, int line, Scope scope = {});
    void PlaceBand(const TemplateBand& band, double top, int line, Scope scope, double growth = 0);
    double Growth(const TemplateBand& band, int line, Scope scope);
    void RunBlock(const Block& block);
    void ChartItems(const TemplateObject& o, const QRectF& r, const EvalContext& context);
    QVariant Aggregate(const QString& function, const QString& dataset, const QString& field, Scope scope);
    EvalContext Context(int line, Scope scope);
    double ContentBottom() const;

    Report& report_;
    const ReportTemplate& t_;
    ExpressionEvaluator eval_;
    std::vector<Block> blocks_;
    std::vector<const TemplateBand*> titles_, pageHeaders_, pageFooters_, summaries_;
    PreparedReport out_;
    PreparedPage* page_ = nullptr;
    double y_ = 0;
    int rowId_ = 0;
};

}  // namespace vx::report
