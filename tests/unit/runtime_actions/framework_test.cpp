// The action framework on its own, with a small action type of the test's.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "log_capture.hpp"
#include "vorn/actions/context.hpp"
#include "vorn/actions/executor.hpp"
#include "vorn/actions/registry.hpp"
#include "vorn/actions/resource.hpp"
#include "vorn/ui/action_host.hpp"
#include "vorn/ui/app.hpp"
#include "vorn/ui/bound_dispatch.hpp"
#include "vorn/ui/doc.hpp"

namespace {

using vorn::actions::ActionClass;
using vorn::actions::action::ActionError;
using vorn::actions::action::EncodedAction;
using vorn::actions::context::ActionContext;
using vorn::actions::context::AppIdentity;
using vorn::actions::params::ActionArgs;
using vorn::ui::doc::Document;
using vorn::ui::doc::ObjId;
using vorn::ui::doc::ScalarValue;

// Puts a string under a key of the root map; `fail` makes apply fail.
struct NoteAction {
    // Encoding refuses an empty key, which the tests use to provoke a failure before anything is
    // applied.
    std::string key;
    std::string value;
    // Makes apply fail after a successful encoding, the other of the two failures the tests tell
    // apart.
    bool fail = false;
};

// The applicable form of a note: the executor calls apply on it, while the encoded form travels
// separately. It is built around an existing note and holds no data of its own.
class NoteObject final : public vorn::actions::action::Action {
public:
    explicit NoteObject(const NoteAction& note) : note_(note) {}
    // Names the key and leaves out the value.
    void debug_fmt(std::string& out) const override { out += "Note { key: " + note_.key + " }"; }
    std::expected<void, ActionError> apply(Document& document) const override {
        // Tested before the document is touched, so a refused note leaves no partial change
        // behind.
        if (note_.fail) {
            return std::unexpected(ActionError::apply_failed("test.note", "refused by the test"));
        }
        if (!document.put(ObjId::root(), note_.key, ScalarValue::string(note_.value))) {
            return std::unexpected(ActionError::apply_failed("test.note", "put failed"));
        }
        return {};
    }
    bool is_transient() const override { return false; }
    // Putting the same string under the same key a second time leaves the same value there.
    bool is_idempotent() const override { return true; }

private:
    // A reference, not a copy: the note must outlive this object. A temporary note is fine only
    // when the object is used within the same full expression.
    const NoteAction& note_;
};

// Returns marker texts instead of failing, so a comparison shows what was found. A failed lookup
// and an absent key both give "<missing>"; an object or a scalar that is not a string gives "<not
// a string>".
std::string value_of(const Document& document, std::string_view key) {
    auto got = document.get(ObjId::root(), key);
    if (!got || !*got) {
        return "<missing>";
    }
    // The first star opens the lookup result and the second the optional inside it, so both must
    // have been checked above.
    const auto* scalar = std::get_if<ScalarValue>(&**got);
    return scalar && scalar->as_string() ? *scalar->as_string() : "<not a string>";
}

}  // namespace

// Ties the note to the framework, which finds the encoding and the applicable type through this
// specialization. It has to appear before the first dispatch or spec that uses a NoteAction, hence
// the break in the unnamed namespace.
template <>
struct vorn::actions::typed::Traits<NoteAction> {
    static std::expected<EncodedAction, ActionError> encode(std::string_view kind, const NoteAction& note) {
        if (note.key.empty()) {
            return std::unexpected(ActionError::encode_failed("a note needs a key"));
        }
        // The payload is plain text: key "b" with value "2" becomes the three bytes "b=2", which a
        // later test reads back.
        const std::string text = note.key + "=" + note.value;
        return EncodedAction{std::string(kind), std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    using Object = NoteObject;
};

namespace {

TEST(HumanizeIdentifier, TurnsIdentifiersIntoWords) {
    struct Case {
        const char* identifier;
        const char* words;
    };
    // A run of capitals stays together and its last capital opens the next word, so "SSHHostKey"
    // splits into SSH, Host and Key. Ordinary words after the first are lower-cased. Separators
    // are dropped, also when doubled or at the ends, and a name made of nothing else gives an
    // empty text.
    const Case cases[] = {
        {"SetFavorite", "Set favorite"},
        {"UpsertConnection", "Upsert connection"},
        {"set_favorite", "Set favorite"},
        {"ondrel.open-session", "Ondrel open session"},
        {"SSHHostKey", "SSH host key"},
        {"TrustSshHostKey", "Trust ssh host key"},
        {"camelCase", "Camel case"},
        {"Vnc2Session", "Vnc2 session"},
        {"__double__under__", "Double under"},
        {"X", "X"},
        {"", ""},
        {"._-", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vorn::actions::context::humanize_identifier(c.identifier), c.words) << c.identifier;
    }
}

TEST(ActionContext, WithAppReplacesAndEnrichedByFillsOnlyWhatIsMissing) {
    ActionContext context{"Set favorite", std::nullopt};
    // The second call replaces the whole identity, id and name alike.
    context = std::move(context).with_app("org.example.a", "A").with_app("org.example.b", "B");
    EXPECT_EQ(context.app, (AppIdentity{"org.example.b", "B"}));

    const ActionContext host{"Host label", AppIdentity{"org.example.host", "Host"}};
    // The context already has a label and an app, so the host adds nothing.
    EXPECT_EQ(context.enriched_by(host), context);
    const ActionContext bare{};
    EXPECT_EQ(bare.enriched_by(host), host);
    const ActionContext labelled{"Mine", std::nullopt};
    // Label and app are filled separately: the label stays "Mine" while the app comes from the
    // host.
    EXPECT_EQ(labelled.enriched_by(host), (ActionContext{"Mine", AppIdentity{"org.example.host", "Host"}}));
}

TEST(DispatchContext, ChoosesPassedHostsOrBoth) {
    using vorn::ui::action_host::dispatch_context;
    const ActionContext passed{"Passed", std::nullopt};
    const ActionContext host{"Host", AppIdentity{"org.example", "Example"}};
    // The host's context is the first argument and the passed one the second. Either may be
    // absent, and with both present the passed one takes precedence part by part.
    EXPECT_EQ(dispatch_context(std::nullopt, passed), passed);
    EXPECT_EQ(dispatch_context(host, std::nullopt), host);
    EXPECT_EQ(dispatch_context(host, passed), (ActionContext{"Passed", AppIdentity{"org.example", "Example"}}));
    EXPECT_EQ(dispatch_context(std::nullopt, std::nullopt), std::nullopt);
}

TEST(ActionRegistry, InsertReplacesAndHandsBackThePreviousDecoder) {
    vorn::ui::app::App app("org.example.test");
    auto& registry = app.action_registry_mut();
    // The shared pointers serve as probes: their use counts tell how many decoders still hold each
    // state.
    auto first_state = std::make_shared<int>(1);
    auto second_state = std::make_shared<int>(2);
    // Captures the pointer by value, so each living copy of the decoder adds one to the count. The
    // decoder always fails, with the number it holds as its message, which shows which one ran.
    auto decoder_with = [](std::shared_ptr<int> state) {
        return [state](std::span<const std::uint8_t>) -> vorn::actions::registry::DecodeResult {
            return std::unexpected(ActionError::decode_failed("k", std::to_string(*state)));
        };
    };

    EXPECT_FALSE(registry.insert("k", decoder_with(first_state)).has_value());
    {
        // The scope ends the life of the handed-back decoder. Inside it the count is 2, from the
        // local pointer and that decoder; a copy left in the registry would make it 3.
        auto previous = registry.insert("k", decoder_with(second_state));
        ASSERT_TRUE(previous.has_value());
        EXPECT_EQ(first_state.use_count(), 2);  // held only by the handed-back decoder
    }
    EXPECT_EQ(first_state.use_count(), 1);  // released
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_EQ(registry.kinds(), std::vector<std::string>{"k"});

    auto decoded = registry.decode(EncodedAction{"k", {}});
    ASSERT_FALSE(decoded.has_value());
    // The message is the second state's number, so decoding went to the replacement.
    EXPECT_EQ(decoded.error().message(), "2");
}

TEST(ActionRegistry, UnknownKindIsRefused) {
    const vorn::actions::registry::ActionRegistry registry;
    auto decoded = registry.decode(EncodedAction{"nobody.kind", {1, 2}});
    ASSERT_FALSE(decoded.has_value());
    // A kind nobody registered is refused, which callers can tell from a decoder that ran and
    // failed.
    EXPECT_EQ(decoded.error().kind(), ActionError::Kind::Refused);
    EXPECT_EQ(decoded.error().text(), "nobody.kind refused: no decoder is registered for this kind");
}

TEST(Executor, AppliesThenReplicatesThroughTheTransport) {
    Document document;
    const NoteAction note{"colour", "blue"};
    const NoteObject object(note);
    vorn::actions::executor::LocalTransport transport;
    const EncodedAction encoded{"test.note", {'x'}};
    // The dispatch is made in the name of the document's own actor, taken here as raw bytes.
    const auto actor = document.actor_id().bytes;

    auto receipt = vorn::actions::executor::dispatch_by_with_context(document, object, encoded, transport, actor,
                                                                     ActionContext{"Note", std::nullopt});
    ASSERT_TRUE(receipt.has_value());
    EXPECT_TRUE(receipt->replicated);
    EXPECT_EQ(receipt->context->label, "Note");
    EXPECT_EQ(value_of(document, "colour"), "blue");
    // The transport receives the encoded action as it was given, although the change itself was
    // made through the object.
    EXPECT_EQ(transport.replicated(), std::vector<EncodedAction>{encoded});
}

TEST(Executor, FailedApplyIsTheDispatchFailureAndReplicatesNothing) {
    Document document;
    const NoteAction note{"colour", "blue", true};
    const NoteObject object(note);
    vorn::actions::executor::LocalTransport transport;
    auto receipt = vorn::actions::executor::dispatch_by(document, object, EncodedAction{"test.note", {}}, transport,
                                                        document.actor_id().bytes);
    ASSERT_FALSE(receipt.has_value());
    EXPECT_EQ(receipt.error().text(), "test.note failed: refused by the test");
    // Replication has to follow a successful apply; otherwise other copies would receive a change
    // that this document refused.
    EXPECT_TRUE(transport.replicated().empty());

    // An encoded action without a kind must be refused before apply, which is why "k" is still
    // missing afterwards. The temporary note lives until the end of this whole statement, long
    // enough for the object that refers to it.
    auto unnamed = vorn::actions::executor::dispatch_by(document, NoteObject(NoteAction{"k", "v"}), EncodedAction{},
                                                        transport, document.actor_id().bytes);
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(value_of(document, "k"), "<missing>");
}

TEST(ActionHost, DispatchLandsAndKeepsThePendingReport) {
    Document document;
    vorn::ui::action_host::ActionHost host;
    // Taken before any dispatch, to be compared with the start of the pending report.
    const auto heads_at_start = document.heads();

    host.dispatch_with_context(document, "test.note", NoteAction{"a", "1"}, ActionContext{"Note", std::nullopt});
    host.dispatch_with_context(document, "test.note", NoteAction{"b", "2"}, std::nullopt);

    EXPECT_EQ(value_of(document, "a"), "1");
    EXPECT_EQ(value_of(document, "b"), "2");
    ASSERT_TRUE(host.latest_action().has_value());
    // The latest action follows the second dispatch, while the pending report keeps the heads from
    // before the first. One report can thus cover several dispatches.
    EXPECT_EQ(host.latest_action()->kind, "test.note");
    const std::string payload(host.latest_action()->payload.begin(), host.latest_action()->payload.end());
    EXPECT_EQ(payload, "b=2");

    auto report = host.take_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->heads_before, heads_at_start);  // before the first, not the second
    // Taking the report empties the host, so a second call finds nothing and the latest action is
    // gone as well.
    EXPECT_FALSE(host.take_report().has_value());
    EXPECT_FALSE(host.latest_action().has_value());
}

TEST(ActionHost, BoundDispatchIsReportedWithHeadsBeforeAndAfter) {
    Document document;
    Document other;
    vorn::ui::action_host::ActionHost host;
    // While it lives, the binding collects reports of dispatches on this one document.
    vorn::ui::bound_dispatch::Binding binding(document);

    const auto before = document.heads();
    host.dispatch_with_context(document, "test.note", NoteAction{"a", "1"}, std::nullopt);
    host.dispatch_with_context(other, "test.note", NoteAction{"a", "1"}, std::nullopt);

    // Two dispatches were made, but the one on the other document does not belong to this binding.
    ASSERT_EQ(binding.reports().size(), 1u);
    EXPECT_EQ(binding.reports()[0].before, before);
    // The heads after the dispatch are those the document still has, as nothing has changed it
    // since.
    EXPECT_EQ(binding.reports()[0].after, document.heads());
    EXPECT_NE(binding.reports()[0].after, before);
}

TEST(ActionHost, NoBindingMeansNoHeadsFromTheHook) {
    Document document;
    EXPECT_FALSE(vorn::ui::bound_dispatch::typed_action_before(document).has_value());
    {
        vorn::ui::bound_dispatch::Binding binding(document);
        EXPECT_TRUE(vorn::ui::bound_dispatch::typed_action_before(document).has_value());
    }
    // The end of the scope has released the binding, and the answer is empty again as before it
    // existed.
    EXPECT_FALSE(vorn::ui::bound_dispatch::typed_action_before(document).has_value());
}

TEST(ActionHost, NestedBindingsReportToTheInnermostForTheDocument) {
    Document document;
    Document other;
    vorn::ui::action_host::ActionHost host;
    vorn::ui::bound_dispatch::Binding outer(document);
    {
        vorn::ui::bound_dispatch::Binding inner(document);
        // This is the newest binding, but for another document. The search must therefore match
        // the document first and take the innermost among the matches.
        vorn::ui::bound_dispatch::Binding unrelated(other);
        host.dispatch_with_context(document, "test.note", NoteAction{"a", "1"}, std::nullopt);
        EXPECT_EQ(inner.reports().size(), 1u);
        EXPECT_TRUE(unrelated.reports().empty());
    }
    // The inner binding took the report alone; it is not passed on to the outer one, even after
    // the inner one has ended.
    EXPECT_TRUE(outer.reports().empty());
    host.dispatch_with_context(document, "test.note", NoteAction{"b", "2"}, std::nullopt);
    // Only the dispatch made after the inner scope is here. Taking the reports also clears the
    // list.
    EXPECT_EQ(outer.take_reports().size(), 1u);
    EXPECT_TRUE(outer.reports().empty());
}

TEST(ActionHost, BindingReleasedOutOfOrderLeavesTheOthersWorking) {
    Document first;
    Document second;
    // Held by pointers because local variables would be destroyed in reverse order, and this test
    // needs the older binding to go first.
    auto outer = std::make_unique<vorn::ui::bound_dispatch::Binding>(first);
    auto inner = std::make_unique<vorn::ui::bound_dispatch::Binding>(second);
    outer.reset();
    EXPECT_FALSE(vorn::ui::bound_dispatch::typed_action_before(first).has_value());
    // Releasing the older binding must not unlink the newer one or leave it pointing at something
    // destroyed.
    EXPECT_TRUE(vorn::ui::bound_dispatch::typed_action_before(second).has_value());

    vorn::ui::action_host::ActionHost host;
    host.dispatch_with_context(second, "test.note", NoteAction{"a", "1"}, std::nullopt);
    EXPECT_EQ(inner->reports().size(), 1u);
    inner.reset();
    EXPECT_FALSE(vorn::ui::bound_dispatch::typed_action_before(second).has_value());
}

TEST(ActionHost, FailedDispatchIsLoggedOnceWithoutPayloadAndLeavesNoReport) {
    Document document;
    vorn::ui::action_host::ActionHost host;
    ondrel::testing::LogCapture log;

    // This note encodes well and fails in apply, whereas the next one fails in encoding because
    // its key is empty. Both ways must end in one log line each.
    host.dispatch_with_context(document, "test.note", NoteAction{"secret-host", "x", true}, std::nullopt);
    host.dispatch_with_context(document, "test.note", NoteAction{"", "unencodable"}, std::nullopt);

    EXPECT_EQ(log.count("action dispatch failed"), 2u);
    const auto lines = log.lines();
    // The capture holds exactly these two lines, so a failure is not logged a second time at
    // another level.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("warning"), std::string::npos);
    EXPECT_NE(lines[0].find("test.note failed: refused by the test"), std::string::npos);
    EXPECT_NE(lines[0].find("kind=\"test.note\""), std::string::npos);
    // The key is part of the payload, so its absence shows that the log names the kind of the
    // action but not its content.
    EXPECT_EQ(lines[0].find("secret-host"), std::string::npos);
    EXPECT_NE(lines[1].find("cannot encode action: a note needs a key"), std::string::npos);
    EXPECT_FALSE(host.take_report().has_value());
    // A failed dispatch leaves no trace in the host, not even the action that was attempted.
    EXPECT_FALSE(host.latest_action().has_value());
}

using vorn::actions::resource::ActionSpec;

TEST(ActionSpecs, FixedActionAnswersTheSameEncodingWhateverTheArguments) {
    // The note is encoded here, when the spec is built, and the finished encoding is stored as the
    // fixed input.
    auto spec = ActionSpec::for_action("note", "Note", "test.note", NoteAction{"a", "1"});
    ASSERT_TRUE(spec.has_value());
    EXPECT_EQ(spec->action_class, ActionClass::Document);
    EXPECT_FALSE(spec->operation_type.has_value());
    EXPECT_EQ(spec->contract, vorn::actions::resource::ActionContract{});
    const auto* fixed = std::get_if<vorn::actions::resource::FixedInput>(&spec->input);
    ASSERT_NE(fixed, nullptr);
    auto plain = spec->invoke_with(ActionArgs{});
    // The argument is accepted without an error and has no effect on the result.
    auto with_args = spec->invoke_with(ActionArgs{}.with_text("value", "ignored"));
    ASSERT_TRUE(plain && with_args);
    EXPECT_EQ(*plain, fixed->action);
    EXPECT_EQ(*with_args, fixed->action);

    // Because the encoding happens up front, an invalid note is reported now and not when the
    // action is invoked.
    auto failed = ActionSpec::for_action("note", "Note", "test.note", NoteAction{"", "1"});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind(), ActionError::Kind::EncodeFailed);
}

TEST(ActionSpecs, OperationsDeclareTheirKindAndViewsGetTheViewContract) {
    auto view = ActionSpec::for_operation("open", "Open", ActionClass::View, "test.op", NoteAction{"a", ""});
    auto background = ActionSpec::for_operation("go", "Go", ActionClass::Background, "test.op", NoteAction{"a", ""});
    ASSERT_TRUE(view && background);
    EXPECT_EQ(view->operation_type, "test.op");
    // The class decides the contract: a view and a background operation built from the same note
    // get different bytes.
    EXPECT_EQ(view->contract.bytes, (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));
    EXPECT_EQ(background->contract.bytes, (std::array<std::uint8_t, 5>{0, 2, 0, 1, 3}));
    EXPECT_EQ(background->action_class, ActionClass::Background);
}

TEST(ActionSpecs, OperationWithInputEncodesOnlyWhenInvoked) {
    using vorn::actions::resource::ActionParam;
    using vorn::actions::resource::InvokeResult;
    // Shared with the callback, which the specs keep, so the test can count the calls from
    // outside.
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto invoke = vorn::actions::resource::make_invoke([calls](const ActionArgs& args) -> InvokeResult {
        ++*calls;
        const std::string text = args.text("text").value_or("");
        return EncodedAction{"test.op", std::vector<std::uint8_t>(text.begin(), text.end())};
    });
    for (const ActionClass action_class : {ActionClass::View, ActionClass::Background}) {
        // The same callback goes into a spec of each class, to show that the class changes the
        // contract but not how input is handled.
        const ActionSpec spec = ActionSpec::operation_with_input("send", "Send", "what to send", action_class,
                                                                 "test.op", {ActionParam::text("text", "Text")}, invoke);
        // Building the spec must not run the callback, since the text to encode is not known yet.
        EXPECT_EQ(*calls, 0);
        EXPECT_EQ(spec.id, "send");
        EXPECT_EQ(spec.title, "Send");
        EXPECT_EQ(spec.action_class, action_class);
        EXPECT_EQ(spec.operation_type, "test.op");
        EXPECT_EQ(spec.contract, ActionSpec::default_contract(action_class));
        EXPECT_FALSE(spec.description.has_value());
        EXPECT_FALSE(spec.is_destructive);
        EXPECT_FALSE(spec.risk.has_value());
        ASSERT_EQ(spec.params.size(), 1u);
        EXPECT_EQ(spec.params[0].name, "text");
        const auto* derived = std::get_if<vorn::actions::resource::DerivedInput>(&spec.input);
        ASSERT_NE(derived, nullptr);
        // The parameters are reachable both from the spec and from its input, and the two lists
        // must agree.
        EXPECT_EQ(derived->params, spec.params);
        EXPECT_EQ(derived->hint, "what to send");
        // Compares the callback handles: the spec and its input both hold the one passed in, not a
        // wrapper around it.
        EXPECT_EQ(derived->invoke, invoke);
        EXPECT_EQ(spec.invoke, invoke);

        auto encoded = spec.invoke_with(ActionArgs{}.with_text("text", "ls"));
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(std::string(encoded->payload.begin(), encoded->payload.end()), "ls");
        // Reads the number of calls and resets it in one step, so the next round of the loop
        // starts from 0 again.
        EXPECT_EQ(calls->exchange(0), 1);
    }
    EXPECT_EQ(ActionSpec::default_contract(ActionClass::View).bytes, (std::array<std::uint8_t, 5>{0, 0, 0, 0, 1}));
    EXPECT_EQ(ActionSpec::default_contract(ActionClass::Background), vorn::actions::resource::ActionContract{});
}

TEST(ActionSpecs, EnforceOperationTypeRefusesAnotherKind) {
    const EncodedAction encoded{"test.op", {'x'}};
    auto same = vorn::actions::resource::enforce_operation_type(encoded, "test.op");
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(*same, encoded);
    // The kinds are compared exactly: a trailing space, other letter case or an empty declaration
    // is a mismatch like any other.
    for (const char* declared : {"test.other", "test.op ", "TEST.OP", ""}) {
        auto other = vorn::actions::resource::enforce_operation_type(encoded, declared);
        ASSERT_FALSE(other.has_value()) << declared;
        EXPECT_EQ(other.error().kind(), ActionError::Kind::Refused);
        EXPECT_NE(other.error().text().find("does not match the declared operation type"), std::string::npos);
    }
}

TEST(ActionSpecs, TextInputHandsTheValueArgumentOrTheEmptyText) {
    auto encode = vorn::actions::resource::make_text_fn([](std::string text) {
        return EncodedAction{"test.note", std::vector<std::uint8_t>(text.begin(), text.end())};
    });
    const ActionSpec spec = ActionSpec::text_input("rename", "Rename", "New name", "name", false, encode);
    ASSERT_EQ(spec.params.size(), 1u);
    // The parameter has the fixed name "value", whatever the id of the action. Callers must pass
    // the text under that name.
    EXPECT_EQ(spec.params[0].name, "value");
    EXPECT_EQ(spec.params[0].label, "New name");
    EXPECT_EQ(spec.params[0].max_count, 1);
    const auto* input = std::get_if<vorn::actions::resource::TextInput>(&spec.input);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->hint, "name");

    // The surrounding spaces must reach the encoder, as the text is not trimmed on its way.
    auto named = spec.invoke_with(ActionArgs{}.with_text("value", " Box "));
    auto missing = spec.invoke_with(ActionArgs{});
    // An argument of another type counts as no text: the boolean gives the empty payload, the same
    // as a missing argument, and no error.
    auto not_text = spec.invoke_with(ActionArgs{}.set("value", true));
    ASSERT_TRUE(named && missing && not_text);
    EXPECT_EQ(std::string(named->payload.begin(), named->payload.end()), " Box ");
    EXPECT_TRUE(missing->payload.empty());
    EXPECT_TRUE(not_text->payload.empty());
}

TEST(ActionSpecs, BuildersChain) {
    auto spec = ActionSpec::for_action("note", "Note", "test.note", NoteAction{"a", "1"});
    ASSERT_TRUE(spec.has_value());
    const ActionSpec built = std::move(*spec)
                                 .unavailable("first", "First")
                                 .unavailable("second", "Second")
                                 .with_description("Described")
                                 .destructive();
    // A spec has room for one reason, so the second call replaces the first.
    EXPECT_EQ(built.contract.unavailable, (vorn::actions::resource::UnavailableReason{"second", "Second"}));
    EXPECT_EQ(built.description, "Described");
    EXPECT_TRUE(built.is_destructive);

    using vorn::actions::resource::Resource;
    // Unlike the reason above, children accumulate: the second call appends "Two" after "One".
    const Resource parent = Resource::make("p", "t", "Parent")
                                .with_children({Resource::make("c1", "t", "One")})
                                .with_children({Resource::make("c2", "t", "Two")})
                                .with_action(built);
    ASSERT_EQ(parent.children.size(), 2u);
    EXPECT_EQ(parent.children[1].id, "c2");
    // The find functions return pointers into the parent's own lists, not copies, so a result is
    // valid while the parent lives and those lists are unchanged.
    EXPECT_EQ(parent.find("c2"), &parent.children[1]);
    EXPECT_EQ(parent.find_action("note"), &parent.actions[0]);
    EXPECT_TRUE(parent.related.empty());
    EXPECT_FALSE(parent.state.has_value());
}

}  // namespace
