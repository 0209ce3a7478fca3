#pragma once
// Accounts and groups of the tests' own in the group database, for the tests
// of what the program takes for the seller's own: a seller who is not root,
// with a private group as desktops give every user, a second account, and
// groups of each kind. They are made (groupadd, useradd, usermod) where the
// tests run as root, once per machine and under a lock, so test programs
// running side by side do not race, and left for the next run; nothing here
// depends on the machine's own accounts. Elsewhere available() is false and
// the tests that need them skip.

#include <sys/types.h>

#include <string>

namespace qv::test {

struct TestAccounts {
    bool available = false;
    std::string why;  // why not, when not

    uid_t seller = 0;        // "qvtest-seller"
    gid_t seller_group = 0;  // its private group "qvtest-seller": nobody else's, nobody else on it
    uid_t other = 0;         // "qvtest-other", another user of the computer
    gid_t other_group = 0;   // its own group "qvtest-other"
    gid_t shop = 0;          // "qvtest-shop": the seller and the other account on its member list
    gid_t listed = 0;        // "qvtest-listed": only the seller on its member list, nobody's own group
    gid_t empty = 0;         // "qvtest-empty": nobody on it, nobody's own group
    gid_t unknown = 0;       // a group id the database does not know
};

// The accounts, made when missing.
const TestAccounts& test_accounts();

}  // namespace qv::test
