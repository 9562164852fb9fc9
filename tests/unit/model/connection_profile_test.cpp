/*
 * Checks the profile model: reading stored names, the short target text, edits of a ConnectionList
 * by id, and the order and matching of searches. profile() builds the inputs and names() reduces
 * search results to strings that can be compared. Search results are references to profiles, so
 * the searched list has to outlive them. Several lookups also take a position or hint that they
 * update for the next call.
 */
#include "model/connection_profile.hpp"

#include <gtest/gtest.h>

namespace ondrel::app {
namespace {

// Each call generates a new id, so profiles with equal names still differ; a test that needs a
// repeated id copies a profile instead.
ConnectionProfile profile(std::string name, ConnectionKind kind, bool favorite = false) {
    ConnectionProfile p;
    p.id = uuid::Uuid::generate_v4();
    p.name = std::move(name);
    p.host = "h";
    p.kind = kind;
    p.last_used = "Never";
    p.favorite = favorite;
    return p;
}

std::vector<std::string> names(const std::vector<std::reference_wrapper<const ConnectionProfile>>& found) {
    std::vector<std::string> out;
    for (const ConnectionProfile& p : found) out.push_back(p.name);
    return out;
}

TEST(ConnectionKind, DocumentNamesReadExactlyWithFallbacks) {
    // Stored names match exactly, case included. Other text is not an error but falls back: a kind
    // to SSH, an authentication to password, a presence to Unknown.
    EXPECT_EQ(ConnectionKind::from_doc_name("VNC"), ConnectionKind::Vnc);
    EXPECT_EQ(ConnectionKind::from_doc_name("vnc"), ConnectionKind::Ssh);
    EXPECT_EQ(ConnectionKind::from_doc_name(""), ConnectionKind::Ssh);
    EXPECT_EQ(ConnectionKind::from_doc_name("Vorn"), ConnectionKind::Vorn);
    EXPECT_EQ(AuthKind::from_doc_name("Public key"), AuthKind::PublicKey);
    EXPECT_EQ(AuthKind::from_doc_name("public key"), AuthKind::Password);
    EXPECT_EQ(AuthKind::from_doc_name(""), AuthKind::Password);
    // Presence names are stored in lower case, unlike the kinds, so the capitalised word is not
    // recognised.
    EXPECT_EQ(Presence::from_doc_name("Online"), Presence::Unknown);
    EXPECT_EQ(Presence::from_doc_name("offline"), Presence::Offline);
    // Writing a name and reading it back must give the same kind. Because unknown names read as
    // SSH, a wrong SSH name would go unnoticed here, while one for the other three would fail.
    for (auto kind : {ConnectionKind::Ssh, ConnectionKind::Vnc, ConnectionKind::Rdp, ConnectionKind::Vorn}) {
        EXPECT_EQ(ConnectionKind::from_doc_name(ConnectionKind(kind).doc_name()), kind);
    }
    // The label shown to users differs from the stored name, which is plain "Vorn", so the two
    // must not be swapped.
    EXPECT_EQ(ConnectionKind(ConnectionKind::Vorn).label(), "Vorn device");
    EXPECT_TRUE(AuthKind(AuthKind::PublicKey).allowed_for(ConnectionKind::Ssh));
    EXPECT_FALSE(AuthKind(AuthKind::PublicKey).allowed_for(ConnectionKind::Vnc));
    EXPECT_EQ(ConnectionKind(ConnectionKind::Vorn).allowed_auth().front(), AuthKind::DeviceIdentity);
}

TEST(ConnectionProfile, TargetText) {
    // SSH shows the user if there is one; VNC and RDP leave a stored user out. Port 0 is omitted.
    // A device shows the first 12 characters of its host, with an ellipsis if there are more: 12
    // letters stay whole, 13 are cut. Characters are counted, not bytes, so twelve two-byte é fit,
    // and blanks at the ends are kept and counted.
    struct Case {
        ConnectionKind kind;
        std::string user, host;
        std::uint16_t port;
        std::string expected;
    } cases[] = {
        {ConnectionKind::Ssh, "root", "h", 22, "root@h:22"},
        {ConnectionKind::Ssh, "root", "h", 0, "root@h"},
        {ConnectionKind::Ssh, "", "h", 22, "h:22"},
        {ConnectionKind::Vnc, "stored", "h", 5900, "h:5900"},
        {ConnectionKind::Rdp, "stored", "h", 3389, "h:3389"},
        {ConnectionKind::Vorn, "u", "abcdefghijkl", 0, "Vorn device abcdefghijkl"},
        {ConnectionKind::Vorn, "", "abcdefghijklm", 0, "Vorn device abcdefghijkl…"},
        {ConnectionKind::Vorn, "", "ééééééééééééé", 0, "Vorn device éééééééééééé…"},
        {ConnectionKind::Vorn, "", " padded host ", 0, "Vorn device  padded host…"},
    };
    for (const auto& c : cases) {
        ConnectionProfile p = profile("n", c.kind);
        p.user = c.user;
        p.host = c.host;
        p.port = c.port;
        EXPECT_EQ(p.target_text(), c.expected);
    }
}

TEST(ConnectionList, LookupsAndEditsByIdWithRepeatedIds) {
    ConnectionProfile a = profile("a", ConnectionKind::Ssh);
    // The copy keeps its id, so the list holds the same id at index 0 and index 2; lookups and
    // edits act on the earlier one.
    ConnectionProfile twin = a;
    twin.name = "twin";
    ConnectionList list{a, profile("b", ConnectionKind::Vnc), twin};

    EXPECT_EQ(find_connection(list, a.id)->name, "a");
    EXPECT_EQ(find_connection(list, uuid::Uuid::generate_v4()), nullptr);

    // The return value is the new state. An unknown id also gives false, so false alone does not
    // tell whether a profile was found.
    EXPECT_TRUE(toggle_favorite(list, a.id));
    EXPECT_FALSE(toggle_favorite(list, a.id));
    EXPECT_FALSE(toggle_favorite(list, uuid::Uuid::generate_v4()));

    ConnectionProfile replacement = a;
    replacement.name = "replaced";
    // A known id is replaced in place: the size stays 3, and the later entry with the same id is
    // untouched.
    EXPECT_EQ(put_connection(list, replacement), a.id);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "replaced");
    EXPECT_EQ(list[2].name, "twin");

    EXPECT_EQ(take_connection(list, a.id)->name, "replaced");
    // After the take and this removal both entries with the repeated id are gone and only "b" is
    // left, so one more removal returns false.
    EXPECT_TRUE(remove_connection(list, a.id));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_FALSE(remove_connection(list, a.id));

    ConnectionProfile fresh = profile("c", ConnectionKind::Rdp);
    // An id that is not in the list yet is appended at the end.
    put_connection(list, fresh);
    EXPECT_EQ(list.back().id, fresh.id);
}

TEST(ConnectionList, HintedLookupFindsTheProfileWhereverTheHintPoints) {
    ConnectionList list{profile("a", ConnectionKind::Ssh), profile("b", ConnectionKind::Vnc),
                        profile("c", ConnectionKind::Rdp)};
    const uuid::Uuid b = list[1].id;
    struct Case {
        std::size_t hint;
        const char* why;
    };
    for (const Case& c : {Case{1, "right"}, Case{0, "stale"}, Case{3, "one past the end"}, Case{99, "far out"}}) {
        // A copy is needed because the lookup writes to its hint and the case is const.
        std::size_t hint = c.hint;
        // The id decides and the hint is only a guess. Hints 3 and 99 lie outside this list of
        // three, so the range must be checked before the hint is used. Each start ends with the
        // true index, 1, written back.
        const ConnectionProfile* found = find_connection(list, b, hint);
        ASSERT_NE(found, nullptr) << c.why;
        EXPECT_EQ(found->name, "b") << c.why;
        EXPECT_EQ(hint, 1u) << c.why;
    }

    // The list changed under the hint: removed before it, then gone.
    std::size_t hint = 1;
    // This moves "b" from index 1 to 0, and the old hint now points at "c". The lookup has to
    // compare the id there, not just the range.
    list.erase(list.begin());
    EXPECT_EQ(find_connection(list, b, hint)->name, "b");
    EXPECT_EQ(hint, 0u);
    remove_connection(list, b);
    EXPECT_EQ(find_connection(list, b, hint), nullptr);
    // After a miss the hint is 0, which is the index of "c", so a hint says nothing without the
    // returned pointer.
    EXPECT_EQ(hint, 0u);
}

TEST(ConnectionList, CountOnline) {
    EXPECT_EQ(count_online({}), 0u);
    ConnectionList list{profile("a", ConnectionKind::Ssh), profile("b", ConnectionKind::Ssh)};
    // profile() does not set a presence, and the default does not count as online.
    list[1].presence = Presence::Online;
    EXPECT_EQ(count_online(list), 1u);
}

TEST(ConnectionOrder, FavouritesFirstThenLowerCasedNamesStably) {
    // Names compare character by character, not by numeric value, so a10 comes before a9. "beta"
    // leads only because it is a favourite.
    ConnectionList list{profile("Alpha", ConnectionKind::Ssh), profile("beta", ConnectionKind::Ssh, true),
                        profile("alpha", ConnectionKind::Ssh), profile("a10", ConnectionKind::Ssh),
                        profile("a9", ConnectionKind::Ssh), profile("\u00c9cole", ConnectionKind::Ssh),
                        profile("zeta", ConnectionKind::Ssh), profile("\u0130x", ConnectionKind::Ssh)};
    // İ lower-cases to an ASCII i and a combining dot, so it sorts among the i's;
    // é is not ASCII and sorts after every ASCII letter.
    EXPECT_EQ(names(search_connections(list, "")),
              (std::vector<std::string>{"beta", "a10", "a9", "Alpha", "alpha", "\u0130x", "zeta", "\u00c9cole"}));
    // The first of that order found alone; of equal names the earlier one.
    EXPECT_EQ(first_match(list, "")->name, "beta");
    // The best match is kept away from index 0, so returning the first element would not pass.
    ConnectionList equals{profile("b", ConnectionKind::Ssh), profile("Alpha", ConnectionKind::Ssh),
                          profile("alpha", ConnectionKind::Ssh)};
    EXPECT_EQ(first_match(equals, "")->id, equals[1].id);
    // Swapping the equal names swaps the winner, so a tie is settled by list position and not by
    // capitals.
    std::swap(equals[1], equals[2]);
    EXPECT_EQ(first_match(equals, "")->id, equals[1].id);
}

TEST(SearchConnections, MatchesTrimmedLoweredQueryAgainstTheSearchedFields) {
    ConnectionProfile device = profile("Camera", ConnectionKind::Vorn);
    ConnectionProfile server = profile("Build box", ConnectionKind::Ssh, true);
    server.user = "ops";
    server.group = "\u039b\u03b1\u03b2";  // Λαβ
    server.host = "node-7";
    ConnectionProfile desk = profile("Desk", ConnectionKind::Rdp);
    desk.last_used = "never";
    ConnectionList list{device, server, desk};

    struct Case {
        std::string query;
        std::vector<std::string> expected;
    } cases[] = {
        {"\u3000 \t", {"Build box", "Camera", "Desk"}},  // blanks only: everything, favourites first
        {"VORN", {"Camera"}},                              // the kind's document name
        {"vOrN", {"Camera"}},
        {"device", {}},  // the label is not searched
        {"never", {}},   // nor is last_used
        {"NODE", {"Build box"}},
        {"OPS", {"Build box"}},
        {"\u03bb\u03b1", {"Build box"}},  // group, lower-cased on both sides
        {" rdp ", {"Desk"}},
        {"22", {}},  // the port is not searched
    };
    for (const auto& c : cases) {
        EXPECT_EQ(names(search_connections(list, c.query)), c.expected) << c.query;
        const ConnectionProfile* first = first_match(list, c.query);
        // No match is turned into an empty name to compare with an empty expected list. Otherwise
        // the single match must agree with the head of the full search.
        EXPECT_EQ(first == nullptr ? "" : first->name, c.expected.empty() ? "" : c.expected.front()) << c.query;
    }
}

TEST(SearchConnections, NextMatchWalksTheListInOrder) {
    ConnectionList list{profile("one", ConnectionKind::Ssh), profile("two", ConnectionKind::Vnc),
                        profile("three", ConnectionKind::Vnc)};
    // Each hit moves the position past itself, so the calls find index 1, then 2, then nothing.
    // Hits come in list order; the sorted search would put "three" before "two".
    std::size_t position = 0;
    EXPECT_EQ(next_match(list, position, "vnc")->name, "two");
    EXPECT_EQ(next_match(list, position, "vnc")->name, "three");
    EXPECT_EQ(next_match(list, position, "vnc"), nullptr);
}

}  // namespace
}  // namespace ondrel::app
