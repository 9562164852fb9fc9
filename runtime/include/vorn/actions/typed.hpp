#pragma once
// How a typed action value of the system meets the framework. A system type
// T takes part by specialising Traits<T>:
//
//   template <> struct vorn::actions::typed::Traits<MyAction> {
//       // Its payload under `kind`; a writer failure is the encode-failure error.
//       static std::expected<EncodedAction, ActionError> encode(std::string_view kind, const MyAction&);
//       // Optional, for dispatch: a type derived from action::Action that is
//       // constructible from `const MyAction&` and may refer to it.
//       using Object = MyActionObject;
//   };

#include <concepts>
#include <expected>
#include <string_view>

#include "vorn/actions/action.hpp"

namespace vorn::actions::typed {

template <class T>
struct Traits;

template <class T>
concept Encodable = requires(std::string_view kind, const T& value) {
    { Traits<T>::encode(kind, value) } -> std::same_as<std::expected<action::EncodedAction, action::ActionError>>;
};

template <class T>
concept Dispatchable = Encodable<T> && requires { typename Traits<T>::Object; } &&
                       std::derived_from<typename Traits<T>::Object, action::Action> &&
                       std::constructible_from<typename Traits<T>::Object, const T&>;

template <Encodable T>
[[nodiscard]] std::expected<action::EncodedAction, action::ActionError> encode(std::string_view kind,
                                                                               const T& value) {
    return Traits<T>::encode(kind, value);
}

}  // namespace vorn::actions::typed
