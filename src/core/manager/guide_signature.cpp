/*
 * Turns the bucket's items into one compact JSON text that can be compared with an earlier one to
 * tell whether a listed field or the order of the items has changed.
 */
#include "manager/guide_signature.h"

#include <nlohmann/json.hpp>

namespace qv::manager {

QString _guide_items_signature(const ItemViews& items) {
    static const char* const kFields[] = {
        "key",        "clean_title",   "price",           "qty",          "quantity",
        "images",     "category_id",   "category_site",   "condition_id", "condition_label",
        "specifics",  "description_html", "description",  "profile_id",   "listing_settings_profile_id",
    };
    // nlohmann::json keeps its object keys sorted, which the signature wants.
    nlohmann::json list = nlohmann::json::array();
    for (const ItemView& item : items) {
        nlohmann::json row = nlohmann::json::object();
        for (const char* field : kFields) {
            // An empty item still gives a row, with null in each field, so it counts in the
            // signature.
            const Record* v = item ? find(*item, field) : nullptr;
            // Going through text sorts nested keys too, and invalid UTF-8 is replaced because a
            // strict dump would throw.
            row[field] = v ? nlohmann::json::parse(v->dump(-1, ' ', false, Record::error_handler_t::replace))
                           : nlohmann::json();
        }
        list.push_back(std::move(row));
    }
    return QString::fromStdString(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace qv::manager
