#pragma once
// One multi-variation listing row for the web editor, built from the draft
// items of a multi-variation listing: a parent (title, category, pictures,
// description, item specifics) and one variation per buyable item (SKU,
// price, quantity, attribute values, pictures). Local pictures are uploaded
// first by a strict worker that stops at the first failure.
//
// The builder may run on any thread. What the seller sees of the upload goes
// through a VariationProgressSink; the window behind it belongs to the UI
// thread (gui/classic/variation_progress.h hands the work over there).

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

#include "server/server_client.h"
#include "base/record.h"

namespace qv::logic {

// A build that cannot give a row; what() is the seller's text.
class MultilistingError : public std::runtime_error {
public:
    explicit MultilistingError(const QString& text, bool quota = false)
        : std::runtime_error(text.toStdString()), m_quota(quota) {}
    QString text() const { return QString::fromStdString(what()); }
    // The picture service refused an upload for quota reasons; text() is
    // then the quota text.
    bool quota_refused() const { return m_quota; }

private:
    bool m_quota = false;
};

// The progress the builder reports while it uploads. Every call comes from
// the builder's own thread.
class VariationProgressSink {
public:
    virtual ~VariationProgressSink() = default;
    // The window for `total` pictures; on_cancel sets the stop flag (call it
    // for "Cancel upload" and for the window's close button).
    virtual void open(int total, std::function<void()> on_cancel) = 0;
    // A new entry begins: its label, and the current bar at 0 of `maximum`.
    virtual void start_item(const QString& label, int maximum) = 0;
    // A picture ended: overall bar, percent text, current bar.
    virtual void progress(int overall, const QString& percent, int current) = 0;
    virtual void close() = 0;
    // 0.05 s passed without a message; a builder on the UI thread keeps the
    // windows responsive here.
    virtual void idle() = 0;
    // The failure showed a lost sign-in (already recorded in the settings).
    virtual void signed_out() = 0;
};

// The named optional arguments.
struct MultilistingOptions {
    QString item_id;
    Record item_specifics;  // null: none
    QString default_location;
    QString default_shipping_profile;
    QString default_return_profile;
    QString default_payment_profile;
    QString default_store_category_id;
    QString default_store_category2_id;
    QString condition_id;
    QString condition_description;
    QString schedule_time;
    double vat_percent = 0.0;
    QString description_override;
    // Local pictures already on the server (path as the items name it ->
    // hosted address): they are not uploaded again.
    QHash<QString, QString> hosted_pictures;
    // Told of each picture this build put on the server (path, address), also
    // when the build fails afterwards; called on the builder's thread.
    std::function<void(const QString& path, const QString& address)> on_hosted;
};

// The variation listing row. Throws MultilistingError with the seller's text
// ("var_attr1_name is required for a multilisting", "No usable items
// provided", the "photos only" text, "Upload cancelled", "Upload incomplete:
// {n} image(s) failed", the worker's failure). `sc` is accepted; the upload
// worker reads its own connection record. Without a sink the upload runs
// without a window.
Record build_multilisting_row_from_items(const api::ServerConfig& sc, const QString& site_code, const QString& currency,
                                         const QString& title, const QString& category_id, const Record& draft_items,
                                         const QString& var_attr1_name, const QString& var_attr2_name = {},
                                         const QString& variation_picture_name = {},
                                         const MultilistingOptions& options = {},
                                         VariationProgressSink* progress = nullptr);

// ---- the pieces, for the listings manager and tests -------------------------

// Whole number: null or "" gives `def`; else the whole part of the value
// (cut toward zero); "12,50", "1.234,56" and "1,234.50" read as the seller
// meant them. Nothing when the text cannot be read at all.
std::optional<long long> _to_int(const Record& v, long long def);
// Decimal, the same way.
std::optional<double> _to_float(const Record& v, double def);
// Text that, trimmed and lower-cased, begins with "http://" or "https://".
bool _is_url(const Record& v);
// A, B ... Z, AA, AB ... for 0, 1 ... 25, 26, 27 ...
QString _suffix_letters(int n);

}  // namespace qv::logic
