/*
 * Holds the default look of the landing page as one compile-time string and gives it out as a
 * view. NewLandingPage places it inside the style element when its caller passes an empty
 * stylesheet.
 */
#include "server/landpage.h"

namespace corvane::server {

namespace {

// Floating and pulsing animate the separate translate and scale properties, while the hover rules
// of li and a set transform; the browser combines them, whereas an animated transform would
// override the hover effect. The 200% background size gives the gradient room to slide; at 100%,
// moving its position would show nothing. Sizes in em multiply through nesting: a link is 18px *
// 1.6 * 1.5 = 43.2px, and 18px * 1.4 * 1.5 = 37.8px on narrow screens. The media block must stay
// last, since its selectors are no more specific than the ones they override.
constexpr std::string_view kCSS = R"(
        body {
            font-family: Arial, sans-serif;
            font-size: 18px;
            line-height: 1.8;
            color: #ffffff;
            margin: 0;
            padding: 0;
            text-align: center;
            display: flex;
            flex-direction: column;
            align-items: center;
            justify-content: center;
            min-height: 100vh;
            background: linear-gradient(45deg, #6e7dff, #00b5e2);
            background-size: 200% 200%;
            animation: sky 8s ease-in-out infinite alternate;
        }

        @keyframes sky {
            0% { background-position: 0% 50%; }
            100% { background-position: 100% 50%; }
        }

        h1 {
            font-size: 4.5em;
            font-weight: bold;
            margin: 20px 0;
            color: #ffffff;
            text-shadow: 3px 3px 15px rgba(0, 0, 0, 0.4);
            animation: bob 3s ease-in-out infinite;
        }

        @keyframes bob {
            0%, 100% { transform: translateY(0); }
            50% { transform: translateY(-10px); }
        }

        h2 {
            font-size: 2.8em;
            margin: 30px 0 10px;
            color: #ffffff;
            text-shadow: 2px 2px 10px rgba(0, 0, 0, 0.3);
        }

        ul {
            list-style: none;
            margin: 50px 0;
            padding: 0;
            width: 100%;
            display: flex;
            flex-direction: column;
            align-items: center;
        }

        li {
            width: 80%;
            max-width: 600px;
            box-sizing: border-box;
            background: rgba(255, 255, 255, 0.15);
            border-radius: 20px;
            margin: 15px 0;
            padding: 25px;
            font-size: 1.6em;
            backdrop-filter: blur(10px);
            -webkit-backdrop-filter: blur(10px);
            transition: transform 0.3s ease, box-shadow 0.3s ease;
            animation: drift 5s ease-in-out infinite alternate;
        }

        li:hover {
            transform: translateY(-5px) scale(1.05);
            box-shadow: 0 10px 30px rgba(0, 0, 0, 0.4);
        }

        @keyframes drift {
            from { translate: 0 0; }
            to { translate: 0 -10px; }
        }

        a {
            color: #ffffff;
            font-weight: bold;
            font-size: 1.5em;
            text-decoration: none;
            display: inline-block;
            padding: 12px 25px;
            border-radius: 12px;
            background: rgba(255, 255, 255, 0.15);
            transition: background 0.3s ease, transform 0.3s ease;
            animation: pulse 3s ease-in-out infinite;
        }

        a:hover {
            background: rgba(255, 255, 255, 0.25);
            transform: scale(1.1);
            animation: none;
        }

        @keyframes pulse {
            0%, 100% { scale: 1; }
            50% { scale: 1.05; }
        }

        p {
            font-size: 1.5em;
            color: #e0e0e0;
            max-width: 800px;
            margin: 20px auto 0;
            text-align: center;
        }

        p.version {
            font-size: 1.3em;
            color: #f0f0f0;
            margin-top: 50px;
        }

        button {
            font-family: inherit;
            font-size: 1.2em;
            font-weight: bold;
            color: #ffffff;
            background: rgba(255, 255, 255, 0.2);
            border: 2px solid rgba(255, 255, 255, 0.5);
            border-radius: 12px;
            padding: 12px 30px;
            cursor: pointer;
            transition: background 0.3s ease, transform 0.3s ease;
        }

        button:hover {
            background: rgba(255, 255, 255, 0.3);
            transform: scale(1.05);
        }

        @media (max-width: 768px) {
            h1 { font-size: 3.5em; }
            h2 { font-size: 2.2em; }
            li {
                width: 90%;
                font-size: 1.4em;
            }
        }
    )";

}  // namespace

// The view refers to static storage, so it stays valid for the whole run and may be kept without
// copying. Text added to the stylesheet must not contain a closing parenthesis followed by a
// double quote, as that would end the raw string early.
std::string_view landingPageCSS() { return kCSS; }

}  // namespace corvane::server
