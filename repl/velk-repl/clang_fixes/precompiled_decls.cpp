#include "clang_fixes/precompiled_decls.hpp"

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/ExternalASTSource.h>
#include <clang/AST/DeclGroup.h>
#include <clang/Frontend/CompilerInstance.h>

namespace velk_repl {

namespace {

class Forwarder;
Forwarder* the_forwarder = nullptr;  // one compiler per process

class Forwarder final : public clang::ASTConsumer {
 public:
  explicit Forwarder(clang::CompilerInstance& compiler) : compiler_{compiler} { the_forwarder = this; }
  ~Forwarder() override {
    if (the_forwarder == this) the_forwarder = nullptr;
  }
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // A definition read from the precompiled header goes to the code
  // generator at once, also while it finishes an input: an inline function
  // declared first and defined further down the header is read only when
  // the generator needs its body, at the end of the input that calls it,
  // and that input's code must have it.
  void HandleInterestingDecl(clang::DeclGroupRef group) override {
    if (forwarding_ || !compiler_.hasASTConsumer()) return;
    forwarding_ = true;
    compiler_.getASTConsumer().HandleTopLevelDecl(group);
    forwarding_ = false;
  }

 private:
  clang::CompilerInstance& compiler_;
  bool forwarding_ = false;
};

}  // namespace

std::unique_ptr<clang::ASTConsumer> make_precompiled_decls_consumer(clang::CompilerInstance& compiler) {
  return std::make_unique<Forwarder>(compiler);
}

void generate_code_for_precompiled_decls(clang::CompilerInstance& compiler) {
  if (the_forwarder == nullptr || !compiler.hasASTContext()) return;
  if (clang::ExternalASTSource* source = compiler.getASTContext().getExternalSource()) {
    source->StartTranslationUnit(the_forwarder);
  }
}

}  // namespace velk_repl
