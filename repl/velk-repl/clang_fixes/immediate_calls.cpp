#include "clang_fixes/immediate_calls.hpp"

#include <memory>
#include <string>
#include <vector>

#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/DeclCXX.h>
#include <clang/AST/DeclTemplate.h>
#include <clang/AST/Expr.h>
#include <clang/AST/ExprCXX.h>
#include <clang/AST/Stmt.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/DiagnosticSema.h>
#include <clang/Frontend/CompilerInstance.h>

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
      if (auto* statement = llvm::dyn_cast<clang::TopLevelStmtDecl>(decl)) {
        rehome_lambdas(statement->getStmt());
        evaluate(*statement);
      } else if (auto* function = llvm::dyn_cast<clang::FunctionDecl>(decl)) {
        rehome_lambdas_named_by(*function);
      }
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

  // Clang 19 cannot mangle the name of a lambda's closure type whose home is
  // a top-level statement (it takes the statement for a named declaration,
  // and crashes), and C++20 asks for that name as soon as a template uses the
  // type: std::sort(v.begin(), v.end(), [](int a, int b) { return a > b; }).
  // Such a closure type is given a home at namespace scope instead, with
  // internal linkage, as a lambda there would have: the code generator then
  // names it as one.  Before it does: an instantiation that names the type
  // (a constexpr function template's, made while the statement is parsed)
  // reaches this consumer before the code generator, and so does the
  // statement.
  void rehome(clang::CXXRecordDecl& closure) {
    if (closure.getDeclContext()->getDeclKind() == clang::Decl::TopLevelStmt) {
      closure.setDeclContext(context_->getTranslationUnitDecl());
    }
    if (const clang::Decl* within = closure.getLambdaContextDecl();
        within != nullptr && within->getKind() == clang::Decl::TopLevelStmt) {
      clang::CXXRecordDecl::LambdaNumbering numbering = closure.getLambdaNumbering();
      numbering.ContextDecl = nullptr;
      numbering.HasKnownInternalLinkage = true;
      closure.setLambdaNumbering(numbering);
    }
  }

  void rehome_lambdas(clang::Stmt* statement) {
    if (statement == nullptr) return;
    if (auto* lambda = llvm::dyn_cast<clang::LambdaExpr>(statement)) rehome(*lambda->getLambdaClass());
    for (clang::Stmt* child : statement->children()) rehome_lambdas(child);
  }

  void rehome_lambdas_in(clang::QualType type) {
    if (type.isNull()) return;
    type = type.getNonReferenceType();
    while (type->isPointerType() || type->isArrayType()) {
      type = type->isPointerType() ? type->getPointeeType() : context_->getAsArrayType(type)->getElementType();
    }
    if (clang::CXXRecordDecl* record = type->getAsCXXRecordDecl(); record != nullptr && record->isLambda()) {
      rehome(*record);
    }
  }

  void rehome_lambdas_in(llvm::ArrayRef<clang::TemplateArgument> arguments) {
    for (const clang::TemplateArgument& argument : arguments) {
      if (argument.getKind() == clang::TemplateArgument::Type) {
        rehome_lambdas_in(argument.getAsType());
      } else if (argument.getKind() == clang::TemplateArgument::Pack) {
        rehome_lambdas_in(argument.pack_elements());
      }
    }
  }

  // The closure types among a function's template arguments and its
  // classes', and the closure type whose member it is (a generic lambda's
  // call operator, instantiated).
  void rehome_lambdas_named_by(clang::FunctionDecl& function) {
    if (const clang::TemplateArgumentList* arguments = function.getTemplateSpecializationArgs()) {
      rehome_lambdas_in(arguments->asArray());
    }
    for (clang::DeclContext* in = function.getParent(); in != nullptr; in = in->getParent()) {
      if (auto* specialization = llvm::dyn_cast<clang::ClassTemplateSpecializationDecl>(in)) {
        rehome_lambdas_in(specialization->getTemplateArgs().asArray());
      } else if (auto* record = llvm::dyn_cast<clang::CXXRecordDecl>(in); record != nullptr && record->isLambda()) {
        rehome(*record);
      }
    }
  }

  clang::ASTContext* context_ = nullptr;
};

}  // namespace

std::unique_ptr<clang::ASTConsumer> make_immediate_calls_consumer() { return std::make_unique<Evaluator>(); }

}  // namespace velk_repl
