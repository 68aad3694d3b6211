/* The grammar of the conversion-definition language. Thin: every
 * action is a call into VXDefinitionParser (definition_parser.h).
 *
 * The tokens are declared in the language's fixed order, so that the expected
 * tokens of an error message come out in that order. parse.lac full makes
 * the expected list exactly the tokens acceptable at the error, whatever
 * default reductions the tables hold; yyreport_syntax_error writes the
 * engine's own wording. */
%require "3.8"
%define api.pure full
%define api.prefix {vxdef_}
%define api.token.prefix {VXDEF_}
%define parse.error custom
%define parse.lac full
%expect 0
%param {yyscan_t scanner}
%parse-param {vexa::VXDefinitionParser* p}

%code requires {
namespace vexa {
class VXDefinitionParser;
struct VXStringChain;
}
typedef void* yyscan_t;
}

%code {
#include "definition/definition_parser.h"
#define YYMAXDEPTH 10000
int vxdef_lex(VXDEF_STYPE* value, yyscan_t scanner);
void vxdef_error(yyscan_t scanner, vexa::VXDefinitionParser* p, const char* message);
}

%union {
  const char* text;
  int number;
  vexa::VXStringChain* chain;
}

%token GE LE EQ NE GT LT AND OR COMMA PLUS
%token BLOCK_OPEN BLOCK_CLOSE BRACKET_OPEN BRACKET_CLOSE
%token BLOCK_DESTINATIONS BLOCK_RULES BLOCK_CODECS BLOCK_PARAMETERS BLOCK_CONTAINERS
%token <text> NAME STRING
%token <number> INTEGER
%token NOT PARAM WILDCARD
%token <text> CONVERT_FROM
%token CONVERT_TO COLON IFMATCH

%right OR
%right COMMA
%right AND

%type <chain> more_strings

%%

total
  : destination_block container_block rules_block parameter_block codec_block
  ;

destination_block
  : BLOCK_DESTINATIONS BLOCK_OPEN destination_block_internal BLOCK_CLOSE
  ;
destination_block_internal
  : destination_description
  | destination_block_internal destination_description
  ;
destination_description
  : NAME { p->destinationName($1); } block_property_list { p->destinationEnd(); }
  ;

container_block
  : BLOCK_CONTAINERS BLOCK_OPEN container_block_internal BLOCK_CLOSE
  ;
container_block_internal
  : container_description
  | container_block_internal container_description
  ;
container_description
  : NAME { p->leadName($1); } bracketed_name_list block_property_list { p->containerEnd(); }
  ;
bracketed_name_list
  : BRACKET_OPEN { p->clearNameList(); } name_list BRACKET_CLOSE
  ;
name_list
  : NAME { p->appendName($1); }
  | name_list COMMA NAME { p->appendName($3); }
  ;

codec_block
  : BLOCK_CODECS BLOCK_OPEN codec_block_internal BLOCK_CLOSE
  ;
codec_block_internal
  : codec_description
  | codec_block_internal codec_description
  ;
codec_description
  : NAME { p->leadName($1); } bracketed_string_list { p->codecEnd(); }
    BLOCK_OPEN codec_option_list BLOCK_CLOSE
  ;
bracketed_string_list
  : BRACKET_OPEN { p->clearNameList(); } string_list BRACKET_CLOSE
  ;
string_list
  : string_item
  | string_list COMMA string_item
  ;
string_item
  : NAME { p->appendName($1); }
  | full_string { p->appendFullString(); }
  ;
codec_option_list
  : codec_option_description
  | codec_option_list codec_option_description
  ;
codec_option_description
  : NAME { p->currentName($1); } block_property_list { p->codecOptionEnd(); }
  ;

parameter_block
  : BLOCK_PARAMETERS BLOCK_OPEN parameter_block_internal BLOCK_CLOSE
  ;
parameter_block_internal
  : parameter_description
  | parameter_block_internal parameter_description
  ;
parameter_description
  : NAME { p->leadName($1); } block_property_list { p->parameterEnd(); }
  ;

block_property_list
  : BLOCK_OPEN { p->clearProperties(); } property_list BLOCK_CLOSE
  ;
property_list
  : property_attribute
  | property_list property_attribute
  | property_list COMMA property_attribute
  ;
property_attribute
  : NAME { p->propertyKey($1); } EQ property_attribute_value { p->propertyEnd(); }
  ;
property_attribute_value
  : full_string { p->attributeFullString(); }
  | INTEGER { p->attributeNumber($1); }
  | NAME { p->attributeString($1); }
  ;
full_string
  : STRING { p->fullString($1, nullptr); }
  | STRING more_strings { p->fullString($1, $2); }
  ;
more_strings
  : STRING { $$ = p->chainStart($1); }
  | STRING more_strings { $$ = p->chainPrepend($1, $2); }
  ;

rules_block
  : BLOCK_RULES BLOCK_OPEN rules_block_internal BLOCK_CLOSE
  ;
rules_block_internal
  : rules_destinations_definition
  | rules_block_internal rules_destinations_definition
  ;
rules_destinations_definition
  : BLOCK_DESTINATIONS BRACKET_OPEN { p->def().start_rules_entry(); }
    rules_destinations_list BRACKET_CLOSE { p->def().end_rules_entry(); }
    BLOCK_OPEN rules_destinations_conversions BLOCK_CLOSE
  ;
rules_destinations_list
  : NAME { p->def().add_rule_destination($1); }
  | rules_destinations_list COMMA NAME { p->def().add_rule_destination($3); }
  ;
rules_destinations_conversions
  : rules_destinations_conversion_named
  | rules_destinations_conversions rules_destinations_conversion_named
  ;
rules_destinations_conversion_named
  : rules_destinations_conversion
  | rules_destinations_conversion COLON NAME { p->nameRule($3); }
  ;
rules_destinations_conversion
  : CONVERT_FROM { p->startRuleFrom($1); }
    BLOCK_OPEN convert_from_expression BLOCK_CLOSE { p->endRuleFrom(); }
    CONVERT_TO convert_to_list
  ;
convert_to_list
  : convert_to_item
  | convert_to_list PLUS convert_to_item
  ;
convert_to_item
  : BLOCK_OPEN { p->startRuleTo(); } convert_to_expression BLOCK_CLOSE { p->endRuleTo(); }
  ;

convert_from_expression
  : convert_from_predicate
  | convert_from_expression AND { p->pushLeft(); } convert_from_expression
    { p->combine(vexa::EXPR_AND); }
  | convert_from_expression COMMA { p->pushLeft(); } convert_from_expression
    { p->combine(vexa::EXPR_AND); }
  | convert_from_expression OR { p->pushLeft(); } convert_from_expression
    { p->combine(vexa::EXPR_OR); }
  | BRACKET_OPEN convert_from_expression BRACKET_CLOSE
  ;
convert_from_predicate
  : convert_from_predicate_left EQ convert_from_predicate_right { p->predicate(vexa::PRED_EQ); }
  | convert_from_predicate_left LT convert_from_predicate_right { p->predicate(vexa::PRED_LT); }
  | convert_from_predicate_left GT convert_from_predicate_right { p->predicate(vexa::PRED_GT); }
  | convert_from_predicate_left GE convert_from_predicate_right { p->predicate(vexa::PRED_GE); }
  | convert_from_predicate_left LE convert_from_predicate_right { p->predicate(vexa::PRED_LE); }
  | convert_from_predicate_left NE convert_from_predicate_right { p->predicate(vexa::PRED_NE); }
  | PARAM BRACKET_OPEN NAME { p->currentName($3); } BRACKET_CLOSE { p->parameterTest(false); }
  | NOT PARAM BRACKET_OPEN NAME { p->currentName($4); } BRACKET_CLOSE { p->parameterTest(true); }
  | IFMATCH BRACKET_OPEN NAME { p->currentName($3); } BRACKET_CLOSE { p->ifmatchTest(false); }
  | NOT IFMATCH BRACKET_OPEN NAME { p->currentName($4); } BRACKET_CLOSE { p->ifmatchTest(true); }
  ;
convert_from_predicate_left
  : NAME { p->currentName($1); }
  ;
convert_from_predicate_right
  : NAME { p->attributeString($1); }
  | WILDCARD { p->attributeWildcard(); }
  | NAME BRACKET_OPEN { p->setString1($1); } NAME BRACKET_CLOSE { p->attributeCallText($4); }
  | INTEGER { p->attributeNumber($1); }
  | STRING { p->attributeString($1); }
  ;

convert_to_expression
  : convert_to_single
  | convert_to_single COMMA convert_to_expression
  ;
convert_to_single
  : convert_to_left EQ convert_to_right { p->targetEntry(); }
  ;
convert_to_left
  : NAME { p->currentName($1); }
  ;
convert_to_right
  : NAME { p->attributeString($1); }
  | NAME { p->setString1($1); } BRACKET_OPEN convert_to_right_params BRACKET_CLOSE
    { p->attributeFunction(); }
  | INTEGER { p->attributeNumber($1); }
  ;
convert_to_right_params
  : NAME { p->functionArgument($1); }
  | INTEGER { p->functionArgument($1); }
  | INTEGER COMMA INTEGER { p->functionArguments($1, $3); }
  ;

%%

/* The engine's wording: "syntax error, unexpected X", then ", expecting A"
 * and " or B" for each further token when at most four are acceptable. */
static int yyreport_syntax_error(const yypcontext_t* context, yyscan_t scanner,
                                 vexa::VXDefinitionParser* p) {
  (void)scanner;
  auto name = [](yysymbol_kind_t kind) -> const char* {
    if (kind == YYSYMBOL_YYEOF) return "$end";
    if (kind == YYSYMBOL_YYUNDEF) return "$undefined";
    return yysymbol_name(kind);
  };
  yysymbol_kind_t unexpected = yypcontext_token(context);
  if (unexpected == YYSYMBOL_YYEMPTY) {
    p->error("syntax error");
    return 0;
  }
  yysymbol_kind_t expected[4];
  int count = yypcontext_expected_tokens(context, expected, 4);
  if (count < 0) {
    /* The list could not be built: the plain message, then the parser
     * reports memory exhaustion. */
    p->error("syntax error");
    return count;
  }
  std::string message = std::string("syntax error, unexpected ") + name(unexpected);
  for (int i = 0; i < count; ++i) {
    message += i == 0 ? ", expecting " : " or ";
    message += name(expected[i]);
  }
  p->error(message.c_str());
  return 0;
}
