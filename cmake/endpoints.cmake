# Outside addresses are build settings; tests move them with CORVANE_*_URL at run time.
set(CORVANE_ANTHROPIC_URL "https://api.anthropic.com" CACHE STRING "Anthropic API base address")
set(CORVANE_OPENAI_URL "https://api.openai.com" CACHE STRING "OpenAI API base address")
set(CORVANE_GEMINI_URL "https://generativelanguage.googleapis.com" CACHE STRING "Gemini API base address")
set(CORVANE_DUCKDUCKGO_URL "https://html.duckduckgo.com" CACHE STRING "DuckDuckGo HTML search base address")
set(CORVANE_LINKEDIN_URL "https://www.linkedin.com" CACHE STRING "LinkedIn base address")
set(CORVANE_CLOUDFLARE_URL "https://api.cloudflare.com" CACHE STRING "Cloudflare API base address")
set(CORVANE_SUPABASE_URL "https://corvane.supabase.co" CACHE STRING "Account service project address")
set(CORVANE_SUPABASE_ANON_KEY "" CACHE STRING "Account service public (anon) key")
set(CORVANE_GOOGLE_FONTS_CSS "https://fonts.googleapis.com" CACHE STRING "Google Fonts style-sheet origin")
set(CORVANE_GOOGLE_FONTS_FILES "https://fonts.gstatic.com" CACHE STRING "Google Fonts font-file origin")
configure_file(${CMAKE_SOURCE_DIR}/cmake/endpoints_defaults.hpp.in
  ${CMAKE_BINARY_DIR}/generated/endpoints_defaults.hpp @ONLY)
