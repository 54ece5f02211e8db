// Calculations and conditions: the expressions that tables carry (computed
// and default column values, CHECK constraints, filters).
//
// The storage engine does not evaluate expressions itself. It programs
// against TVnlCalculation (an expression with a value) and TVnlCondition (an
// expression with a truth value) and creates them through a factory table
// that the language side fills at start-up: entry 0 the engine's own
// language, entry 1 SQL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class TVnlServices;
class TVnlVariant;

class TVnlCalculation {
public:
  TVnlCalculation(TVnlServices* Services, std::u16string Text)
      : Services(Services), Text(std::move(Text)) {}
  virtual ~TVnlCalculation() = default;

  // True for the SQL implementation.
  virtual bool IsSql() const = 0;
  // Binds the expression to a relation of the session; errors in the text
  // raise EVnlEngine.
  virtual void Compile(int16_t Relation) = 0;
  // Drops the compiled form.
  virtual void ClearCompiled() = 0;
  // The value for a record buffer of the relation.
  virtual void EvaluateOnRecord(int16_t Relation, const void* Record, TVnlVariant& Value) = 0;

  TVnlServices* Services;
  std::u16string Text;
  int16_t Relation = 0;  // the relation it was compiled for, 0 = none

protected:
  TVnlCalculation(const TVnlCalculation&) = delete;
  TVnlCalculation& operator=(const TVnlCalculation&) = delete;
};

class TVnlCondition {
public:
  TVnlCondition(TVnlServices* Services, std::u16string Text)
      : Services(Services), Text(std::move(Text)) {}
  virtual ~TVnlCondition() = default;

  virtual bool IsSql() const = 0;
  // A new condition of the same class and text.
  virtual std::unique_ptr<TVnlCondition> Clone() const = 0;
  virtual void Compile(int16_t Relation) = 0;
  virtual void ClearCompiled() = 0;
  // Truth value in the current context.
  virtual bool Evaluate() = 0;
  // Truth value for a record buffer of the relation.
  virtual bool EvaluateOnRecord(int16_t Relation, const void* Record) = 0;

  TVnlServices* Services;
  int16_t Relation = 0;
  std::u16string Text;

protected:
  // Takes Services and Text of Source; Relation 0.
  struct CopyTag {};
  TVnlCondition(CopyTag, const TVnlCondition& Source) : Services(Source.Services), Text(Source.Text) {}
  TVnlCondition(const TVnlCondition&) = delete;
  TVnlCondition& operator=(const TVnlCondition&) = delete;
};

// A factory routine of the table: called with its registered data pointer.
using TVnlCalculationFactory = std::unique_ptr<TVnlCalculation> (*)(void* Data, TVnlServices* Services,
                                                                    const std::u16string& Text);
using TVnlConditionFactory = std::unique_ptr<TVnlCondition> (*)(void* Data, TVnlServices* Services,
                                                                const std::u16string& Text);

// Factory indexes.
constexpr int VnlLanguageFactory = 0;
constexpr int VnlSqlFactory = 1;

// Stores an entry of the factory table (Index 0 or 1; a null routine clears
// it). An index outside 0..1 raises ERangeError.
void VnlRegisterCalculationFactory(int Index, TVnlCalculationFactory Routine, void* Data);
void VnlRegisterConditionFactory(int Index, TVnlConditionFactory Routine, void* Data);

// Calls the entry; null when no routine is registered there.
std::unique_ptr<TVnlCalculation> VnlCreateCalculationBy(int Index, TVnlServices* Services, const std::u16string& Text);
std::unique_ptr<TVnlCondition> VnlCreateConditionBy(int Index, TVnlServices* Services, const std::u16string& Text);

// The factory choice: a text beginning with "@" goes to the engine language
// without its "@"; any other text goes to SQL for tables of level 5 and
// above, to the engine language below.
std::unique_ptr<TVnlCalculation> VnlCreateCalculation(TVnlServices* Services, const std::u16string& Text, int16_t Level);
std::unique_ptr<TVnlCondition> VnlCreateCondition(TVnlServices* Services, const std::u16string& Text, int16_t Level);
