#pragma once

#ifndef VELLISK_BUILDING_FRAMEWORK_GUI
#error "PropertySetters.h is private to framework/gui"
#endif

// Shared by the gui sources only: how a window or control applies a property by name.

#include "framework/gui/PropertyList.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>

// The setters of a class by property name, each reading the value as its own kind (an integer
// given for a Boolean and so on, as PropertyAsBool and its kin read it). A class keeps one table,
// made once, and its SetProperty asks it after its base's:
//   static const PropertySetters<Canvas> setters{{"AcceptFocus", Setter(&Canvas::SetAcceptFocus)}};
//   return RectControl::SetProperty(name, value) || setters.Apply(*this, name, value);
template <class T> class PropertySetters {
  public:
    using SetterFn = std::function<void(T&, const PropertyValue&)>;

    PropertySetters(std::initializer_list<std::pair<const std::string, SetterFn>> setters)
        : setters_(setters) {}

    // Sets `name` on `target`; false when the table has no such name (the value is not used).
    bool Apply(T& target, const std::string& name, const PropertyValue& value) const {
        const auto it = setters_.find(name);
        if (it == setters_.end()) {
            return false;
        }
        it->second(target, value);
        return true;
    }

  private:
    std::map<std::string, SetterFn, std::less<>> setters_;
};

template <class T> std::function<void(T&, const PropertyValue&)> Setter(void (T::*set)(bool)) {
    return [set](T& t, const PropertyValue& v) { (t.*set)(PropertyAsBool(v)); };
}
template <class T> std::function<void(T&, const PropertyValue&)> Setter(void (T::*set)(int32_t)) {
    return [set](T& t, const PropertyValue& v) { (t.*set)(PropertyAsInt(v)); };
}
template <class T> std::function<void(T&, const PropertyValue&)> Setter(void (T::*set)(const std::string&)) {
    return [set](T& t, const PropertyValue& v) { (t.*set)(PropertyAsText(v)); };
}
// A colour needs its getter: a value that is not a colour sets the colour it has now again.
template <class T>
std::function<void(T&, const PropertyValue&)> Setter(void (T::*set)(Color), Color (T::*get)() const) {
    return [set, get](T& t, const PropertyValue& v) { (t.*set)(PropertyAsColor(v, (t.*get)())); };
}
