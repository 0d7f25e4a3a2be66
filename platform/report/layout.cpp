/*
 * Turns a template's bands and the report's datasets into pages of placed items. Run sorts the
 * bands into blocks, opens the first page, walks the master rows of each block in RunBlock, prints
 * the summaries and finally fills in the page count. PrintBand decides whether a band appears and
 * on which page, and moves y_, the next free height; PlaceBand only makes the items at the height
 * it is given. Texts read the datasets' current records, so a band must be printed while the
 * cursors stand on its row.
 */
#include "platform/report/layout.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/report/exporters.h"
#include "platform/report/report.h"

#include <QImage>

#include <algorithm>
#include <cmath>

namespace vx::report {

// The template is referenced, not copied, and the structure built later points into its bands, so
// the report must outlive the layout and its band list must stay unchanged meanwhile.
Layout::Layout(Report& report) : report_(report), t_(report.template_), eval_(report.scriptParent_, report.name_) {}

// The order of the bands in the template gives them their meaning. Group headers wait until the
// next master band takes them, the first being the outermost level; details and footers join the
// latest master, even if a title or page band stands between.
void Layout::BuildStructure() {
    std::vector<const TemplateBand*> pendingHeaders;
    Block* last = nullptr;
    for (const TemplateBand& b : t_.bands) {
        switch (b.kind) {
        case BandKind::Title: titles_.push_back(&b); break;
        case BandKind::PageHeader: pageHeaders_.push_back(&b); break;
        case BandKind::PageFooter: pageFooters_.push_back(&b); break;
        case BandKind::Summary: summaries_.push_back(&b); break;
        case BandKind::GroupHeader: pendingHeaders.push_back(&b); break;
        case BandKind::Master:
            blocks_.push_back({pendingHeaders, &b, {}, {}});
            pendingHeaders.clear();
            // Adding a block may move the vector's elements, so the pointer is taken again after
            // each push.
            last = &blocks_.back();
            break;
        case BandKind::Detail:
        case BandKind::GroupFooter:
            if (!last) {
                throw EReportError(
                    QStringLiteral("Error en el informe «%1», línea %2: la banda no sigue a una banda de datos.")
                        .arg(report_.name_)
                        .arg(b.line));
            }
            (b.kind == BandKind::Detail ? last->details : last->footers).push_back(&b);
            break;
        }
    }
    if (!pendingHeaders.empty()) {
        throw EReportError(
            QStringLiteral("Error en el informe «%1», línea %2: la cabecera de grupo no precede a una banda de datos.")
                .arg(report_.name_)
                .arg(pendingHeaders.front()->line));
    }
}

// Lowest height open to ordinary bands. With a page of 297, a bottom margin of 10 and footers of 8
// and 4, it is 275, which is also where FinishPage puts the first footer.
double Layout::ContentBottom() const {
    double footer = 0;
    for (const TemplateBand* b : pageFooters_) {
        footer += b->height;
    }
    return t_.page.height - t_.page.bottom - footer;
}

EvalContext Layout::Context(int line, Scope scope) {
    EvalContext c;
    c.findDataSet = [this](const QString& name) {
        return report_.FindDataSet(name);
    };
    // The scope is copied into the closure but its row list is only pointed to, so the list must
    // live as long as the context is used.
    c.aggregate = [this, scope](const QString& fn, const QString& ds, const QString& field) {
        return Aggregate(fn, ds, field, scope);
    };
    // NewPage has already added the current page, so the size is its number counted from 1. A
    // context made before a page break keeps the old number.
    c.page = static_cast<int>(out_.pages.size());
    c.line = line;
    return c;
}

QVariant Layout::Aggregate(const QString& function, const QString& dataset, const QString& field, Scope scope) {
    vx::DataSet* ds = report_.FindDataSet(dataset);
    if (!ds) {
        throw EReportError(QStringLiteral("Error en el informe «%1»: no existe el conjunto de datos «%2»")
                               .arg(report_.name_, dataset));
    }
    // With no rows, COUNT and SUM give 0, while MIN, MAX and AVG have no value and print as
    // nothing.
    if (!ds->Active() || ds->IsEmpty()) {
        return function == QLatin1String("COUNT") || function == QLatin1String("SUM") ? QVariant(0.0) : QVariant();
    }
    vx::Field* f = field.isEmpty() ? nullptr : ds->FindField(field);
    if (!field.isEmpty() && !f) {
        throw EReportError(
            QStringLiteral("Error en el informe «%1»: no existe el campo «%2.%3»").arg(report_.name_, dataset, field));
    }
    std::vector<int> all;
    const std::vector<int>* rows = nullptr;
    // The group's rows apply only to the group's own dataset. In a footer of sales, SUM(sales.x)
    // adds the group, but SUM(other.x) adds every row of other.
    if (scope.rows && scope.dataset.compare(dataset, Qt::CaseInsensitive) == 0) {
        rows = scope.rows;
    } else {
        all.resize(static_cast<std::size_t>(ds->RecordCount()));
        for (std::size_t i = 0; i < all.size(); ++i) {
            // Record numbers start at 1: three rows give 1, 2, 3.
            all[i] = static_cast<int>(i) + 1;
        }
        rows = &all;
    }
    // RunBlock may be walking this same dataset. Without going back to the saved row, its next
    // step would continue from the last row added up here.
    const int saved = ds->RecNo();
    double sum = 0, mn = 0, mx = 0;
    int n = 0;
    for (int rec : *rows) {
        ds->SetRecNo(rec);
        // Null values count for nothing, in AVG's divisor too: 10, null and 20 average 15. With no
        // field, every row is counted.
        if (f && f->IsNull()) {
            continue;
        }
        const double v = f ? f->AsFloat() : 0;
        // The first value seeds both limits; starting from 0 would give a maximum of 0 for -5 and
        // -3 instead of -3.
        mn = n == 0 ? v : std::min(mn, v);
        mx = n == 0 ? v : std::max(mx, v);
        sum += v;
        ++n;
    }
    if (saved > 0) {
        ds->SetRecNo(saved);
    }
    if (function == QLatin1String("COUNT")) {
        return static_cast<qlonglong>(n);
    }
    // The rounding is to six decimals: 0.1 + 0.2 comes out as 0.3, not 0.30000000000000004.
    if (function == QLatin1String("SUM")) {
        // Sums of money stay at cents: binary leftovers must not show as 0,999999.
        return std::round(sum * 1e6) / 1e6;
    }
    // Reached when every value was null; it also keeps the average from dividing by zero.
    if (n == 0) {
        return {};
    }
    if (function == QLatin1String("MIN")) {
        return mn;
    }
    if (function == QLatin1String("MAX")) {
        return mx;
    }
    return sum / n;
}

void Layout::NewPage() {
    out_.pages.emplace_back();
    // Adding a page may move the earlier ones in memory, so page_ is set anew each time.
    page_ = &out_.pages.back();
    page_->size = QSizeF(t_.page.width, t_.page.height);
    y_ = t_.page.top;
    if (out_.pages.size() == 1) {
        for (const TemplateBand* b : titles_) {
            PrintBand(*b, 0);
        }
    }
    // Placed directly, without PrintBand, whose overflow check could start another page from
    // within this one.
    for (const TemplateBand* b : pageHeaders_) {
        PlaceBand(*b, y_, 0, {});
        y_ += b->height;
    }
}

// Must run while page_ is still the page being closed, so the footers land on it and Page gives
// its number. The footers stand at a fixed height whatever y_ is, and y_ does not change.
void Layout::FinishPage() {
    double y = ContentBottom();
    for (const TemplateBand* b : pageFooters_) {
        PlaceBand(*b, y, 0, {});
        y += b->height;
    }
}

void Layout::PrintBand(const TemplateBand& band, int line, Scope scope) {
    if (report_.terminated_) {
        return;
    }
    // A hidden band takes no height, so the next one moves up into its place.
    if (!eval_.Visible(band.visible, Context(line, scope), band.line)) {
        return;
    }
    // The requested break is skipped while y_ is still at the top margin or the page has no items,
    // so that it does not leave a blank page behind.
    const bool pageBreak = band.startNewPage && y_ > t_.page.top + 0.01 && !page_->items.empty();
    const double growth = Growth(band, line, scope);
    // With a bottom of 275, a band of 6 at height 270 would end at 276 and goes to a new page. The
    // test is made once and not at the top margin, so a band taller than a page is placed anyway
    // instead of breaking without end. The small tolerance absorbs rounding in the added heights.
    if (pageBreak || (y_ + band.height + growth > ContentBottom() + 1e-6 && y_ > t_.page.top + 1e-6)) {
        FinishPage();
        NewPage();
    }
    PlaceBand(band, y_, line, scope, growth);
    y_ += band.height + growth;
}

// How much taller than in the template the band's stretching texts need it, kept within one page.
double Layout::Growth(const TemplateBand& band, int line, Scope scope) {
    // Most of the work is measuring text, so bands without a stretching object leave before
    // anything is evaluated.
    if (std::none_of(band.objects.begin(), band.objects.end(), [](const TemplateObject& o) { return o.stretch; })) {
        return 0;
    }
    const EvalContext context = Context(line, scope);
    double growth = 0;
    for (const TemplateObject& o : band.objects) {
        if (o.kind != ObjectKind::Text || !o.stretch || !eval_.Visible(o.visible, context, o.line)) {
            continue;
        }
        const QString text = eval_.Text(o.text, o.format, context, o.line);
        if (!text.isEmpty()) {
            // The neediest text decides, not the sum: boxes 5 high whose texts need 14 and 8 make
            // the band grow by 9.
            growth = std::max(growth, WrappedTextHeight(o.font, o.w, text) - o.h);
        }
    }
    // A text shorter than its box does not shrink the band. The inner max keeps the upper limit
    // from falling below the lower one, which std::clamp requires.
    return std::clamp(growth, 0.0, std::max(0.0, ContentBottom() - t_.page.top - band.height));
}

void Layout::PlaceBand(const TemplateBand& band, double top, int line, Scope scope, double growth) {
    // One number per placed band, shared by all its items, so they can be told apart from those of
    // other bands.
    const int row = ++rowId_;
    const EvalContext context = Context(line, scope);
    // A grown band moves down what lies below its stretching texts and lengthens those texts.
    double stretchBottom = band.height;
    // Finds the highest bottom edge among the stretching objects. If a text spans 0 to 5 and the
    // growth is 9, a line at 5 moves to 14 while a box at 2 stays where it is.
    if (growth > 0) {
        for (const TemplateObject& o : band.objects) {
            if (o.stretch) {
                stretchBottom = std::min(stretchBottom, o.y + o.h);
            }
        }
    }
    for (const TemplateObject& o : band.objects) {
        if (!eval_.Visible(o.visible, context, o.line)) {
            continue;
        }
        PageItem item;
        item.kind = o.kind;
        // A line may have a negative height and run upwards, so its topmost point is the smaller
        // of its two ends.
        const double lowest = o.kind == ObjectKind::Line ? std::min(o.y, o.y + o.h) : o.y;
        const double shift = growth > 0 && !o.stretch && lowest >= stretchBottom - 1e-6 ? growth : 0;
        item.rect = QRectF(t_.page.left + o.x, top + o.y + shift, o.w, o.h + (o.stretch ? growth : 0));
        item.align = o.align;
        item.font = o.font;
        item.color = o.color;
        item.fill = o.fill;
        item.frame = o.frame;
        item.wrap = o.wrap;
        item.lineWidth = o.lineWidth;
        item.row = row;
        item.band = band.kind;
        switch (o.kind) {
        case ObjectKind::Text: item.text = eval_.Text(o.text, o.format, context, o.line); break;
        case ObjectKind::Image: {
            const QVariant bytes = eval_.Evaluate(o.field, context, o.line);
            if (!item.image.loadFromData(bytes.toByteArray())) {
                continue;  // no picture stored: nothing to draw
            }
            break;
        }
        // The chart adds its own items to the page, so the item prepared here is dropped.
        case ObjectKind::Chart: ChartItems(o, item.rect, context); continue;
        default: break;
        }
        page_->items.push_back(std::move(item));
    }
}

void Layout::ChartItems(const TemplateObject& o, const QRectF& r, const EvalContext& context) {
    vx::DataSet* ds = report_.FindDataSet(o.dataset);
    if (!ds) {
        throw EReportError(QStringLiteral("Error en el informe «%1», línea %2: no existe el conjunto de datos «%3»")
                               .arg(report_.name_)
                               .arg(o.line)
                               .arg(o.dataset));
    }
    std::vector<std::pair<QString, double>> bars;
    if (ds->Active()) {
        vx::Field* value = ds->FindField(o.field);
        // Unlike the value field, a label field that is not found is no error: the bars simply go
        // without names.
        vx::Field* label = o.label.isEmpty() ? nullptr : ds->FindField(o.label);
        if (!value) {
            throw EReportError(QStringLiteral("Error en el informe «%1», línea %2: no existe el campo «%3»")
                                   .arg(report_.name_)
                                   .arg(o.line)
                                   .arg(o.field));
        }
        for (ds->First(); !ds->Eof(); ds->Next()) {
            bars.emplace_back(label ? label->AsString() : QString(), value->AsFloat());
        }
    }
    Q_UNUSED(context);
    // PlaceBand has just assigned this number, so the chart's parts share the row of the band they
    // stand in.
    const int row = rowId_;
    auto add = [&](ObjectKind kind, const QRectF& rect, const QString& text = {}, Qt::Alignment align = {}) {
        PageItem item;
        item.kind = kind;
        item.rect = rect;
        item.text = text;
        item.align = align ? align : Qt::AlignHCenter | Qt::AlignVCenter;
        item.font = o.font;
        item.font.size = std::min(o.font.size, 8.0);
        // Only bars are filled, with a default colour if the template gives none; axis and texts
        // stay without a background.
        item.fill = kind == ObjectKind::Rect ? (o.fill.isValid() ? o.fill : QColor(70, 110, 170)) : QColor();
        item.color = o.color;
        item.lineWidth = 0.2;
        item.row = row;
        item.band = BandKind::Summary;
        page_->items.push_back(std::move(item));
    };
    // Strips kept free in the chart's box: one above the plot for the values, one below it for the
    // labels.
    const double labelH = 5, valueH = 4;
    const double plotTop = r.top() + valueH, plotBottom = r.bottom() - labelH;
    double maxAbs = 0;
    for (const auto& b : bars) {
        maxAbs = std::max(maxAbs, std::abs(b.second));
    }
    bool anyNegative = std::any_of(bars.begin(), bars.end(), [](const auto& b) { return b.second < 0; });
    // In a box 49 high the plot runs from 4 to 44. With a largest value of 200 and no negatives,
    // the axis is at 44 and the scale 0.2; one negative value moves the axis to 24 and halves the
    // scale to 0.1, leaving equal room on both sides. If all values are 0, the scale is 0 and the
    // bars are flat.
    const double zero = anyNegative ? (plotTop + plotBottom) / 2 : plotBottom;
    const double scale = maxAbs > 0 ? (zero - plotTop) / maxAbs : 0;
    add(ObjectKind::Line, QRectF(QPointF(r.left(), zero), QPointF(r.right(), zero)));
    if (bars.empty()) {
        return;
    }
    // Four bars in a width of 100 get slots of 25, each holding a bar of 17.5 with 3.75 free on
    // either side.
    const double slot = r.width() / static_cast<double>(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const double x = r.left() + slot * static_cast<double>(i);
        const double h = bars[i].second * scale;
        const QRectF bar(QPointF(x + slot * 0.15, h >= 0 ? zero - h : zero), QSizeF(slot * 0.7, std::abs(h)));
        add(ObjectKind::Rect, bar);
        add(ObjectKind::Text, QRectF(x, plotBottom, slot, labelH), bars[i].first);
        // A negative bar hangs below the axis: its value goes just above the axis, clear of the labels.
        const QRectF valueBox(x, h >= 0 ? bar.top() - valueH : zero - valueH, slot, valueH);
        add(ObjectKind::Text, valueBox,
            FormatValue(bars[i].second, o.format.isEmpty() ? QStringLiteral("#,##0.00") : o.format));
    }
}

// Prints one master dataset with its groups. For each row it finds which group levels changed,
// closes those with their footers, opens them again with their headers, and then prints the master
// band and its details.
void Layout::RunBlock(const Block& block) {
    const TemplateBand& master = *block.master;
    vx::DataSet* ds = report_.FindDataSet(master.dataset);
    if (!ds) {
        throw EReportError(QStringLiteral("Error en el informe «%1», línea %2: no existe el conjunto de datos «%3»")
                               .arg(report_.name_)
                               .arg(master.line)
                               .arg(master.dataset));
    }
    const std::size_t levels = block.headers.size();
    std::vector<QVariant> keys(levels);
    std::vector<std::vector<int>> groupRows(levels);
    std::vector<int> allRows;
    auto footerFor = [&](std::size_t level) -> const TemplateBand* {
        // Footers follow the master from the innermost group outwards, the reverse of the headers.
        // With two levels and three footers, level 1 takes footer 0, level 0 takes footer 1, and
        // footer 2 is left for the whole list.
        const std::size_t k = levels - 1 - level;
        return k < block.footers.size() ? block.footers[k] : nullptr;
    };
    auto closeGroups = [&](std::size_t from, int current) {
        for (std::size_t j = levels; j-- > from;) {
            if (const TemplateBand* f = footerFor(j); f && !groupRows[j].empty()) {
                ds->SetRecNo(groupRows[j].back());  // the footer shows the group's last row
                PrintBand(*f, groupRows[j].back(), {master.dataset, &groupRows[j]});
            }
        }
        // The footers moved the cursor back to earlier rows; the walk has to resume from the
        // current one. A 0 means that the rows have ended.
        if (current > 0) {
            ds->SetRecNo(current);
        }
    };
    bool first = true;
    const bool hasRows = ds->Active() && !ds->IsEmpty();
    for (hasRows ? ds->First() : void(); hasRows && !ds->Eof() && !report_.terminated_; ds->Next()) {
        const int rec = ds->RecNo();
        report_.RefreshDetails(master.dataset);
        std::size_t changed = levels;
        std::vector<QVariant> now(levels);
        for (std::size_t j = 0; j < levels; ++j) {
            now[j] = eval_.Evaluate(block.headers[j]->group, Context(rec, {}), block.headers[j]->line);
            // Keeps the outermost level that differs, since a change there ends all the groups
            // inside it. From (A, 1) to (B, 1) both levels restart though the inner key is the
            // same; from (A, 1) to (A, 2) only level 1 does.
            if (changed == levels && (first || now[j] != keys[j])) {
                changed = j;
            }
        }
        // Has to come before the keys and rows are replaced below, because the footers still add
        // up the rows of the group that ends.
        if (!first && changed < levels) {
            closeGroups(changed, rec);
        }
        for (std::size_t j = changed; j < levels; ++j) {
            keys[j] = now[j];
            groupRows[j].clear();
            // Printed without a scope, so an aggregate in a group header covers every row of its
            // dataset, not just the group.
            PrintBand(*block.headers[j], rec);
        }
        for (std::size_t j = 0; j < levels; ++j) {
            groupRows[j].push_back(rec);
        }
        allRows.push_back(rec);
        PrintBand(master, rec);
        for (const TemplateBand* d : block.details) {
            vx::DataSet* dds = report_.FindDataSet(d->dataset);
            if (!dds) {
                throw EReportError(
                    QStringLiteral("Error en el informe «%1», línea %2: no existe el conjunto de datos «%3»")
                        .arg(report_.name_)
                        .arg(d->line)
                        .arg(d->dataset));
            }
            if (!dds->Active()) {
                continue;
            }
            for (dds->First(); !dds->Eof() && !report_.terminated_; dds->Next()) {
                PrintBand(*d, dds->RecNo());
            }
        }
        first = false;
    }
    // No later row closes the last groups, so they are closed here. With no rows at all, their
    // lists are empty and no group footer is printed.
    closeGroups(0, 0);
    // Footers beyond the groups close the whole list.
    for (std::size_t k = levels; k < block.footers.size(); ++k) {
        PrintBand(*block.footers[k], static_cast<int>(allRows.size()), {master.dataset, &allRows});
    }
}

// Meant for a single call: the structure is added to members that are not cleared, and the
// finished pages are moved out at the end.
PreparedReport Layout::Run() {
    BuildStructure();
    out_.title = t_.title;
    NewPage();
    for (const Block& b : blocks_) {
        RunBlock(b);
    }
    for (const TemplateBand* b : summaries_) {
        PrintBand(*b, 0);
    }
    // PrintBand closes a page only when it opens another, so the last page gets its footers here.
    FinishPage();
    const QString total = QString::number(out_.pages.size());
    for (PreparedPage& p : out_.pages) {
        for (PageItem& item : p.items) {
            // Done after the last page exists, so that even the first page shows the final count.
            if (item.kind == ObjectKind::Text && item.text.contains(kTotalPagesMark)) {
                item.text.replace(kTotalPagesMark, total);
            }
        }
    }
    return std::move(out_);
}

}  // namespace vx::report
