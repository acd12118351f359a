// Page entry point: the style sheet and the page's start-up.

import './style.css';
import { startPage } from './page';

void startPage();
