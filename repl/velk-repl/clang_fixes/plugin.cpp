#include "clang_fixes/plugin.hpp"

#include <charconv>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/FrontendPluginRegistry.h>
#include <clang/Frontend/MultiplexConsumer.h>

#include "clang_fixes/immediate_calls.hpp"
#include "clang_fixes/precompiled_decls.hpp"

namespace velk_repl {

namespace {

constexpr const char* plugin_name = "velk-repl";

class Plugin final : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance& compiler, llvm::StringRef) override {
    std::vector<std::unique_ptr<clang::ASTConsumer>> consumers;
    consumers.push_back(make_precompiled_decls_consumer(compiler));
    if (value_printing_ != nullptr) consumers.push_back(make_value_printing_consumer(compiler, *value_printing_));
    consumers.push_back(make_immediate_calls_consumer());
    return std::make_unique<clang::MultiplexConsumer>(std::move(consumers));
  }

  // The session's value printing, by address: the compiler runs in the
  // process that made the argument.
  bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>& arguments) override {
    for (const std::string& argument : arguments) {
      std::uintptr_t address = 0;
      const auto [end, error] = std::from_chars(argument.data(), argument.data() + argument.size(), address, 16);
      if (error == std::errc{} && end == argument.data() + argument.size()) {
        value_printing_ = reinterpret_cast<Value_printing*>(address);
      }
    }
    return true;
  }

  ActionType getActionType() override { return AddBeforeMainAction; }

 private:
  Value_printing* value_printing_ = nullptr;
};

const clang::FrontendPluginRegistry::Add<Plugin> registered{plugin_name,
                                                             "velk-repl's fixes to clang's incremental compiler"};

}  // namespace

std::vector<std::string> plugin_arguments(Value_printing& state) {
  char digits[2 * sizeof(std::uintptr_t)];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(&state), 16);
  return {"-Xclang", std::string{"-plugin-arg-"} + plugin_name, "-Xclang", std::string{digits, end}};
}

}  // namespace velk_repl
