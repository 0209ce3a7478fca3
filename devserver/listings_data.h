#pragma once
// The seller's online listings as the stand-in makes them up: a fixed number
// per sample account (seller_one has 20,000), spread over the account's home
// site and a few others, variation listings among them, each made from its
// index so every run and every test sees the same listings. Nothing is kept
// in memory but the index lists per site.

#include <optional>
#include <string>
#include <vector>

#include "state.h"

namespace qv::devserver {

// How many listings an account has (the `count` or `pages` switch, else its own).
int listing_count(const std::string& username, const Json& switches);

// The listing indexes of an account on one site ("" for every site), in the
// order the listings endpoint sends them (newest first).
std::vector<int> listing_indexes(const std::string& username, const std::string& home_site, const std::string& site,
                                 int count);

// One listing record as /web/listings sends it; `base` is the stand-in's own
// address, which the picture addresses name.
Json listing_record(const std::string& username, const std::string& home_site, int index, const std::string& base);

// The item id of a listing and the reverse: which listing an id names.
std::string listing_item_id(const std::string& username, int index);
struct ListingRef {
    std::string username;  // "" for an account that is not a sample account
    int index = 0;
};
std::optional<ListingRef> parse_item_id(const SampleData& data, const std::string& item_id);
std::string listing_site(const std::string& home_site, int index);

// The listing's full item specifics (/web/item_specifics); empty for some.
Json listing_item_specifics(const std::string& home_site, int index);
// How many pictures the listing has (the `pictures` switch, else its own).
int listing_picture_count(int index, const Json& switches);
// The address of one picture of a listing at a size ("/images/g/<id>-<n>/s-l<size>.jpg").
std::string listing_picture_url(const std::string& base, const std::string& item_id, int n, int size);

}  // namespace qv::devserver
