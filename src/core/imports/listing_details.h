#pragma once
// An online listing taken into the bucket: the readers of the server's
// listing details (pictures, item specifics in their many shapes, the
// listing's site) and the rows they become: the main row and variation rows
// of a variation listing taken in for revision, the specifics common to its
// variations, and the revise item of "Revise this listing".
//
// The server may send any of several keys for one thing; every reader here
// accepts each shape the details are known to come in.

#include <QString>
#include <QStringList>

#include "base/record.h"

namespace qv::imports {

// ---- pictures -------------------------------------------------------------------

// Picture addresses of a value: a text gives itself (trimmed) when not
// empty; a record its url, href, image, image_url, picture, picture_url
// texts in that order; a list the pictures of its members (lists may nest).
QStringList _as_url_list(const Record& value);
// Trimmed, empty texts dropped, each address once, first place kept.
QStringList _uniq_keep_order(const QStringList& urls);
// The two together, keeping only http and https addresses.
QStringList picture_addresses(const Record& value);

// ---- item specifics --------------------------------------------------------------

// "C:" before a trimmed name; a name that already starts with "c:" (any
// case) is kept as it is; "" for an empty name.
QString _norm_spec_key(const QString& name);
// The first non-empty text of a value: of a list its first member with
// text; of a record its value, Value, localizedValue, text, name, label, then
// the first of its values (Values) list; of anything else its trimmed text.
QString _first_nonempty(const Record& value);
// The general reader ("C:" keys). A name/value record (a name under name,
// Name, key or aspect and a value under value, Value, values or Values)
// gives its one pair; any other record gives one pair per entry; a list
// gives the pair of each name/value record in it; anything else nothing.
Record _to_spec_map(const Record& value);
// The simple reader of "Use category & specifics in profile": a record gives
// one pair per entry (value: first member of a list, else its text); a list
// one pair per member record (name from name / Name, value from the first
// non-empty of value, Value, values, Values).
Record _to_spec_map_simple(const Record& value);
// The revise reader: only the details' item_specifics record; names lose a
// leading "c:" (any case); plain aspect names, no "C:" keys.
Record revise_specifics(const Record& details);

// ---- the listing's site ------------------------------------------------------------

// The site of an online row as the variation import asks for it: one of AT
// AU BE CA CH DE ES FR GB IE IT NL PL UK US ("GB" is "UK"), else the first of
// them standing as a whole word in the text ("EBAY Germany DE" is "DE"), else
// the last word of a text starting "EBAY ", else the target site ("NL" when
// that is empty).
QString _norm_site_code(const QString& raw, const QString& target_site);

// ---- a variation listing -------------------------------------------------------------

struct MultilistingImport {
    QString attr1;          // variation_names[0], else the window's name, else "Type"
    QString attr2;          // variation_names[1]; empty: no attribute 2
    QString picture_attr;   // variation_picture_name
    QString title;
    QString category_id;
    Record policies = Record::object();  // shipping_profile, payment_profile, return_profile
    Record main_row = Record::object();
    Record variation_rows = Record::array();  // one per variation key, list order
};

// The rows of a variation listing (details with has_variations), ready for
// the bucket's add operation: the main row ("<item id>-MAIN", parent-only,
// the parent pictures) and one row per variation with its pictures found in
// every place the details may keep them. A variation whose key an earlier
// row has is left out.
MultilistingImport build_multilisting_import(const Record& details, const QString& current_attr1);

// The seed specifics: the online row's item_specifics record, then the
// item-specifics answer's item_specifics and specifics records laid over it.
Record multilisting_seed_specifics(const Record& online_row, const Record& specifics_answer);

// The parent specifics: the seed, the details' parent_specifics,
// item_specifics, itemSpecifics, listing_specifics and aspects, and the fresh
// item-specifics answer (item_specifics, else specifics), each read by the
// general reader and laid over the previous; when all that is empty, the
// pairs common to every variation except the variation attributes.
Record multilisting_parent_specifics(const Record& details, const Record& seed, const Record& fresh_answer,
                                     const MultilistingImport& rows);

// The pairs (general reader) every variation has with the same value, the
// attribute and picture attribute names left out; first variation's order.
Record common_variation_specifics(const Record& variations, const QStringList& left_out_names);

// ---- a listing for the profile ---------------------------------------------------------

// "Use category & specifics in profile": the simple reader over the details'
// parent_specifics, item_specifics, itemSpecifics, listing_specifics,
// aspects and specifics, then the answer's item_specifics and specifics;
// when still empty and the answer is a non-empty record, the answer itself.
Record single_listing_specifics(const Record& details, const Record& specifics_answer);

// ---- a revise item -----------------------------------------------------------------------

// The revise item "REVISE-<item id>" of "Revise this listing".
Record revise_item_from_details(const Record& details, const QString& item_id);
// True when a bucket item already names the listing (revise marked or not).
bool bucket_has_item_id(const Record& items, const QString& item_id);
// The information after a revise item was added (title: the item id when empty).
QString revise_added_message(const QString& title, const QString& item_id);

}  // namespace qv::imports
