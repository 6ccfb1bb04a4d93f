#include "immediate_calls.hpp"

#include <memory>
#include <string>
#include <vector>

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/Expr.h>
#include <clang/AST/Stmt.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/DiagnosticSema.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendAction.h>
#include <clang/Frontend/FrontendPluginRegistry.h>

namespace velk_repl {

namespace {

// The immediate calls still waiting for a value in a statement, outer
// calls before the calls in their arguments.  A walk over the statement's
// children, which reach into the initialisers of its declarations and the
// bodies of its lambdas, rather than a RecursiveASTVisitor, whose
// instantiation alone took this file's compile from seconds to most of a
// minute.
void collect_waiting_calls(clang::Stmt* statement, std::vector<clang::ConstantExpr*>& calls) {
  if (statement == nullptr) return;
  if (auto* call = llvm::dyn_cast<clang::ConstantExpr>(statement);
      call != nullptr && call->isImmediateInvocation() && !call->hasAPValueResult()) {
    calls.push_back(call);
  }
  for (clang::Stmt* child : statement->children()) collect_waiting_calls(child, calls);
}

class Evaluator final : public clang::ASTConsumer {
 public:
  void Initialize(clang::ASTContext& context) override { context_ = &context; }

  bool HandleTopLevelDecl(clang::DeclGroupRef group) override {
    for (clang::Decl* decl : group) {
      if (auto* statement = llvm::dyn_cast<clang::TopLevelStmtDecl>(decl)) evaluate(*statement);
    }
    return true;
  }

 private:
  void evaluate(clang::TopLevelStmtDecl& statement) {
    std::vector<clang::ConstantExpr*> waiting;
    collect_waiting_calls(statement.getStmt(), waiting);
    for (clang::ConstantExpr* call : waiting) {
      if (call->hasAPValueResult()) continue;
      clang::Expr::EvalResult result;
      llvm::SmallVector<clang::PartialDiagnosticAt, 8> notes;
      result.Diag = &notes;
      if (call->EvaluateAsConstantExpr(result, *context_, clang::ConstantExprKind::ImmediateInvocation) &&
          notes.empty()) {
        call->MoveIntoResult(result.Val, *context_);
        continue;
      }
      // As clang words it elsewhere.
      clang::DiagnosticsEngine& diagnostics = context_->getDiagnostics();
      const auto* const inner = llvm::dyn_cast<clang::CallExpr>(call->getSubExpr()->IgnoreImplicit());
      const clang::FunctionDecl* const callee = inner != nullptr ? inner->getDirectCallee() : nullptr;
      if (callee != nullptr) {
        diagnostics.Report(call->getBeginLoc(), clang::diag::err_invalid_consteval_call) << callee << true;
      } else {
        diagnostics.Report(call->getBeginLoc(),
                           diagnostics.getCustomDiagID(clang::DiagnosticsEngine::Error,
                                                       "call to consteval function is not a constant expression"));
      }
      for (const clang::PartialDiagnosticAt& note : notes) {
        const clang::DiagnosticBuilder builder = diagnostics.Report(note.first, note.second.getDiagID());
        note.second.Emit(builder);
      }
      return;
    }
  }

  clang::ASTContext* context_ = nullptr;
};

class Plugin final : public clang::PluginASTAction {
 protected:
  std::unique_ptr<clang::ASTConsumer> CreateASTConsumer(clang::CompilerInstance&, llvm::StringRef) override {
    return std::make_unique<Evaluator>();
  }
  bool ParseArgs(const clang::CompilerInstance&, const std::vector<std::string>&) override { return true; }
  ActionType getActionType() override { return AddBeforeMainAction; }
};

const clang::FrontendPluginRegistry::Add<Plugin> registered{"velk-repl-immediate-calls",
                                                             "evaluates consteval calls in top-level statements"};

}  // namespace

}  // namespace velk_repl
