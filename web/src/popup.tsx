import { mount } from './ui/mount';

mount(null);
