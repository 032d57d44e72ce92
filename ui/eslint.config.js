// Lint rules for the page: the recommended sets of ESLint, typescript-eslint and
// the Svelte plugin; formatting is left to Prettier.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './svelte.config.js';

// Model output reaches the page as HTML only through renderMarkdown's sanitiser:
// an {@html} takes a call of it, or a name the component binds to one.
const sanitisedHtml = {
  meta: { type: 'problem', messages: { raw: '{@html} takes only renderMarkdown(…) or a name bound to it' } },
  create(context) {
    const source = context.sourceCode.text;
    const boundToRenderer = (name) => new RegExp(`\\b(?:const|let)\\s+${name}\\s*=[^;\\n]*\\brenderMarkdown\\(`).test(source);
    return {
      SvelteMustacheTag(node) {
        if (node.kind !== 'raw') return;
        const e = node.expression;
        if (e.type === 'CallExpression' && e.callee.type === 'Identifier' && e.callee.name === 'renderMarkdown') return;
        if (e.type === 'Identifier' && boundToRenderer(e.name)) return;
        context.report({ node, messageId: 'raw' });
      },
    };
  },
};

export default defineConfig(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ts.configs.recommended,
  svelte.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['**/*.svelte', '**/*.svelte.ts'],
    languageOptions: { parserOptions: { parser: ts.parser, extraFileExtensions: ['.svelte'], svelteConfig } },
  },
  {
    plugins: { corvane: { rules: { 'sanitised-html': sanitisedHtml } } },
    rules: {
      // Replaced by the narrower check above, which knows the page's sanitiser.
      'svelte/no-at-html-tags': 'off',
      'corvane/sanitised-html': 'error',
      // A leading underscore marks a parameter a signature needs but the body does not.
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
);
